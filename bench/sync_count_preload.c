/* Counts the calls of the fsync family (fsync, fdatasync, syncfs, sync_file_range, sync) that every process
 * of a benchmark makes, from the outside: loaded with LD_PRELOAD into the benchmark and every program it
 * starts, it adds each call to one counter in the file named by $LUMORA_SYNC_COUNTER (8 bytes, shared by all
 * of them), then makes the call. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

static uint64_t* counter;

__attribute__((constructor)) static void MapCounter(void) {
  const char* path = getenv("LUMORA_SYNC_COUNTER");
  if (!path) return;
  const int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  void* p = mmap(NULL, sizeof *counter, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (p != MAP_FAILED) counter = p;
}

static void Count(void) {
  if (counter) __atomic_fetch_add(counter, 1, __ATOMIC_RELAXED);
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

int fsync(int fd) {
  Count();
  return REAL(fsync)(fd);
}

int fdatasync(int fd) {
  Count();
  return REAL(fdatasync)(fd);
}

int syncfs(int fd) {
  Count();
  return REAL(syncfs)(fd);
}

int sync_file_range(int fd, off64_t offset, off64_t nbytes, unsigned int flags) {
  Count();
  return REAL(sync_file_range)(fd, offset, nbytes, flags);
}

void sync(void) {
  Count();
  REAL(sync)();
}
