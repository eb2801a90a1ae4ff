// Key derivation against the hardware limit (the two SHA-256 compressions of each round in a plain loop)
// and file decryption against OpenSSL doing the same work, in the same run.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/goal.h"
#include "bench/sha256_limit.h"
#include "foundation/aes_decrypt.h"
#include "foundation/byte_helpers.h"

namespace fs = std::filesystem;
using namespace lumora;

namespace {

constexpr uint32_t kRounds = 10'000'000;
constexpr int64_t kFileSize = int64_t{512} << 20;
const TBytes kSalt = {0x8b, 0x1f, 0x33, 0x07, 0x55, 0x4a, 0x90, 0x12, 0xee, 0xd1,
                      0x02, 0x6c, 0x7a, 0x41, 0x0f, 0x99, 0x3d, 0x28, 0xb4, 0x61};
const TBytes kKey(32, 0x42), kIv(16, 0x24);
fs::path gDir;

void Pbkdf2Ours(benchmark::State& state) {
  TBytes key;
  for (auto _ : state) {
    Pbkdf2HmacSha256("a backup password", kSalt, kRounds, key, [] { return true; });
    benchmark::DoNotOptimize(key.data());
  }
}

void Pbkdf2Limit(benchmark::State& state) {
  unsigned char digest[32];
  for (auto _ : state) {
    lumora::bench::Sha256CompressionChain(2 * uint64_t{kRounds}, digest);
    benchmark::DoNotOptimize(digest);
  }
}

// For comparison only: the same chain through OpenSSL's compression function, a call each.
void Pbkdf2TransformChain(benchmark::State& state) {
  unsigned char digest[32];
  for (auto _ : state) {
    lumora::bench::Sha256TransformChain(2 * uint64_t{kRounds}, digest);
    benchmark::DoNotOptimize(digest);
  }
}

// For comparison only: OpenSSL's PBKDF2 copies a keyed HMAC context every round.
void Pbkdf2OpenSsl(benchmark::State& state) {
  const std::string password = "a backup password";
  unsigned char key[32];
  for (auto _ : state) {
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), kSalt.data(), static_cast<int>(kSalt.size()),
                      kRounds, EVP_sha256(), sizeof key, key);
    benchmark::DoNotOptimize(key);
  }
}

void AesFileOurs(benchmark::State& state) {
  const std::string src = (gDir / "cipher.bin").string(), dst = (gDir / "plain-ours.bin").string();
  for (auto _ : state) {
    if (!AESDecryptCBCFile(kKey, kIv, src, dst, true)) state.SkipWithError("decryption failed");
  }
}

// EVP_DecryptUpdate over the same file in 1 MiB blocks, read and written with plain system calls.
void AesFileOpenSsl(benchmark::State& state) {
  const std::string src = (gDir / "cipher.bin").string(), dst = (gDir / "plain-ref.bin").string();
  std::vector<unsigned char> in(1 << 20), out((1 << 20) + 32);
  for (auto _ : state) {
    const int fi = open(src.c_str(), O_RDONLY);
    const int fo = open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, kKey.data(), kIv.data());
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    ssize_t n;
    while ((n = read(fi, in.data(), in.size())) > 0) {
      int outLen = 0;
      EVP_DecryptUpdate(ctx, out.data(), &outLen, in.data(), static_cast<int>(n));
      if (write(fo, out.data(), static_cast<size_t>(outLen)) != outLen) state.SkipWithError("write failed");
    }
    EVP_CIPHER_CTX_free(ctx);
    close(fi);
    close(fo);
  }
}

void SyncFiles(const benchmark::State&) {
  const int fd = open(gDir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    syncfs(fd);
    close(fd);
  }
}

// The ciphertext file, written 1 MiB at a time so that making it costs no memory.
bool MakeCipherFile() {
  std::FILE* f = std::fopen((gDir / "cipher.bin").c_str(), "wb");
  if (!f) return false;
  std::mt19937_64 rng(1);
  std::vector<uint64_t> block((1 << 20) / 8);
  for (int64_t done = 0; done < kFileSize; done += 1 << 20) {
    for (auto& w : block) w = rng();
    if (std::fwrite(block.data(), 1, 1 << 20, f) != 1 << 20) return false;
  }
  return std::fclose(f) == 0;
}

// Peak resident memory of one decryption, measured in a child process of its own.
double PeakMiBOfOneDecryption() {
  const pid_t pid = fork();
  if (pid == 0) {
    const bool ok =
        AESDecryptCBCFile(kKey, kIv, (gDir / "cipher.bin").string(), (gDir / "plain-peak.bin").string(), true);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  rusage ru{};
  if (pid < 0 || wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  // The files live in memory when /dev/shm has room for the three of them: the comparison is about the
  // code, and on a shared machine the disk's writeback would decide it.
  struct statvfs shm {};
  const bool inMemory = statvfs("/dev/shm", &shm) == 0 &&
                        static_cast<double>(shm.f_bavail) * static_cast<double>(shm.f_frsize) > 4.0 * kFileSize;
  gDir = (inMemory ? fs::path("/dev/shm") : fs::temp_directory_path()) /
         ("lumora-crypto-bench-" + std::to_string(getpid()));
  std::printf("aes-cbc-file: 512 MiB in %s\n", gDir.c_str());
  fs::create_directories(gDir);
  if (!MakeCipherFile()) {
    std::fprintf(stderr, "cannot write the test file in %s\n", gDir.c_str());
    fs::remove_all(gDir);
    return 2;
  }
  // Ours and the reference take turns, so that a busy moment of the shared machine hits both alike;
  // before each file run the previous run's written pages go to disk, outside the timing.
  for (int turn = 0; turn < 3; ++turn) {
    benchmark::RegisterBenchmark("pbkdf2_10m_ours", Pbkdf2Ours)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark("pbkdf2_10m_limit", Pbkdf2Limit)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
  }
  benchmark::RegisterBenchmark("pbkdf2_10m_sha256_transform", Pbkdf2TransformChain)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(1);
  benchmark::RegisterBenchmark("pbkdf2_10m_openssl", Pbkdf2OpenSsl)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(1);
  for (int turn = 0; turn < 9; ++turn) {
    benchmark::RegisterBenchmark("aes_cbc_file_ours", AesFileOurs)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Setup(SyncFiles);
    benchmark::RegisterBenchmark("aes_cbc_file_openssl", AesFileOpenSsl)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Setup(SyncFiles);
  }
  int status = lumora::bench::RunGoals(argc, argv,
                                       {{"pbkdf2-10m", "pbkdf2_10m_ours", "pbkdf2_10m_limit", "<=", 1.15},
                                        {"aes-cbc-file", "aes_cbc_file_ours", "aes_cbc_file_openssl", "<=", 1.10}});
  const double peak = PeakMiBOfOneDecryption();
  const bool memoryOk = peak > 0 && peak < 64;
  std::printf("MEMORY aes-cbc-file: peak=%.1fMiB (whole benchmark %.1fMiB) limit=<64MiB %s\n", peak,
              lumora::bench::PeakResidentMiB(), memoryOk ? "PASS" : "FAIL");
  if (!memoryOk) status = 1;
  fs::remove_all(gDir);
  return status;
}
