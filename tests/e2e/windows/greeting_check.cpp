// greeting-check: the test command of the end-to-end test's project on Windows. Passes when
// greeting.txt in the working folder says "Hello, world"; notes each run in tests-ran.txt.
#include <fstream>
#include <iostream>
#include <sstream>

int main() {
  std::ofstream("tests-ran.txt", std::ios::app) << "ran\n";
  std::ifstream in("greeting.txt");
  std::stringstream text;
  text << in.rdbuf();
  if (text.str().find("Hello, world") == std::string::npos) {
    std::cout << "FAIL: greeting.txt does not say Hello, world\n";
    return 1;
  }
  std::cout << "1 test passed\n";
  return 0;
}
