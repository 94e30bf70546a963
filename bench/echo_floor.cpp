// echo_floor: the floor of key-to-echo latency for the benchmark. Blocks in read and
// writes back what came, nothing else. Usage: echo_floor FD (a socket handed down), or
// echo_floor tty (its own terminal, made raw; "raw" is written once it is).

#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  int in = STDIN_FILENO;
  int out = STDOUT_FILENO;
  if (argc > 1 && std::strcmp(argv[1], "tty") == 0) {
    termios modes{};
    tcgetattr(in, &modes);
    cfmakeraw(&modes);
    tcsetattr(in, TCSANOW, &modes);
    if (write(out, "raw", 3) != 3) return 1;
  } else if (argc > 1) {
    in = out = std::atoi(argv[1]);
  }
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(in, buffer, sizeof buffer);
    if (got <= 0) return 0;
    for (ssize_t done = 0; done < got;) {
      const ssize_t n = write(out, buffer + done, static_cast<std::size_t>(got - done));
      if (n <= 0) return 0;
      done += n;
    }
  }
}
