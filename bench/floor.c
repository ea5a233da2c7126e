/* The floor a scanner cannot beat: walk the tree twice (a counting pass and a
 * scanning pass) and do the least per-file work of a scan.
 *
 *   floor FOLDER        open each file, read the 70 sampled bytes one by one
 *                       as the sampled checksum defines them (offsets 511,
 *                       1023, ..., 35839), close
 *   floor --md5 FOLDER  open each file, fstat, one read of up to 36 KB, MD5
 *                       of the bytes read, close: the work a small file needs
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static long files, bytes_read;
static int md5_mode;
static unsigned char buffer[36 * 1024];

static void sample(int fd) {
  struct stat st;
  fstat(fd, &st);
  unsigned char b;
  for (long k = 1; k <= 70; k++) {
    if (512 * k - 1 < st.st_size && pread(fd, &b, 1, 512 * k - 1) == 1) bytes_read++;
  }
}

static void digest(int fd) {
  struct stat st;
  fstat(fd, &st);
  size_t want = st.st_size < (off_t)sizeof buffer ? (size_t)st.st_size : sizeof buffer;
  ssize_t got = want > 0 ? pread(fd, buffer, want, 0) : 0;
  if (got <= 0) return;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(buffer, (size_t)got, md, &n, EVP_md5(), NULL);
  bytes_read += got;
}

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
    if (md5_mode) {
      digest(fd);
    } else {
      sample(fd);
    }
    close(fd);
  }
  closedir(dir);
}

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "--md5") == 0) {
    md5_mode = 1;
    argv++;
    argc--;
  }
  if (argc != 2) {
    fprintf(stderr, "usage: floor [--md5] FOLDER\n");
    return 2;
  }
  walk(argv[1], 0);
  long counted = files;
  files = 0;
  walk(argv[1], 1);
  printf("%ld files counted, %ld scanned, %ld bytes read\n", counted, files, bytes_read);
  return 0;
}
