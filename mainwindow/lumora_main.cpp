// Lumora: copies photos and videos off iPhones, iPads and iPods and out of iTunes backups and caches.
#include "mainwindow/startup.h"

int main(int argc, char** argv) { return lumora::RunLumoraProgram(argc, argv); }
