#include <cstdio>

int main() {
  std::fputs("usage: gravewick [--data DIR] [--map E1M1] [--windowed] [--scale 0.5] [--maxfps 60] [--nosound]\n", stderr);
  return 2;
}
