/* The floor for the input-agent benchmark: the least a line-driven child
 * can do. The first line is answered "READY\tmacos", every later line with
 * one reply line; read(2) and write(2) directly, as the agent does. */
#include <string.h>
#include <unistd.h>

int main(void) {
  static char buffer[4096];
  int first = 1;
  for (;;) {
    ssize_t n = read(0, buffer, sizeof buffer);
    if (n <= 0) return 0;
    for (char* p = buffer; (p = memchr(p, '\n', (size_t)(buffer + n - p))) != NULL; ++p) {
      static const char ready[] = "READY\tmacos\n";
      static const char reply[] = "REJECTED\tinvalid_coordinate\n";
      if (first) {
        (void)!write(1, ready, sizeof ready - 1);
      } else {
        (void)!write(1, reply, sizeof reply - 1);
      }
      first = 0;
    }
  }
}
