/* The floor of what any agent can do: read the handshake line, answer with
 * one line, exit. */
#include <unistd.h>

int main(void) {
  static const char reply[] = "{\"type\":\"agent.status\",\"ts\":0,\"status\":\"READY\",\"detail\":\"macos\"}\n";
  char c;
  while (read(0, &c, 1) == 1 && c != '\n') {
  }
  if (write(1, reply, sizeof reply - 1) < 0) return 1;
  return 0;
}
