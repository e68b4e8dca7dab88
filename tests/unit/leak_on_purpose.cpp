// A program that leaks on purpose, for the test of the tests' sanitizer setup.
#include <cstdio>
#include <string>

int main()
{
    std::string* lost = new std::string(100, 'x');
    std::printf("%zu\n", lost->size());
    return 0;
}
