/* The floor a scanner cannot beat: walk the tree twice (a counting pass and a
 * scanning pass), open each file, read the 70 sampled bytes one by one as the
 * sampled checksum defines them (offsets 511, 1023, ..., 35839), close.
 *
 *   floor FOLDER
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static long files, bytes_read;

static void walk(const char* folder, int scan) {
  DIR* dir = opendir(folder);
  if (!dir) return;
  struct dirent* e;
  char path[4096];
  while ((e = readdir(dir))) {
    if (e->d_name[0] == '.') continue;
    snprintf(path, sizeof path, "%s/%s", folder, e->d_name);
    if (e->d_type == DT_DIR) {
      walk(path, scan);
      continue;
    }
    files++;
    if (!scan) continue;
    int fd = open(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st;
    fstat(fd, &st);
    unsigned char b;
    for (long k = 1; k <= 70; k++) {
      if (512 * k - 1 < st.st_size && pread(fd, &b, 1, 512 * k - 1) == 1) bytes_read++;
    }
    close(fd);
  }
  closedir(dir);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: floor FOLDER\n");
    return 2;
  }
  walk(argv[1], 0);
  long counted = files;
  files = 0;
  walk(argv[1], 1);
  printf("%ld files counted, %ld scanned, %ld sample bytes read\n", counted, files, bytes_read);
  return 0;
}
