// Holds the K7 as its controller until its standard input closes or it is
// killed: the other program in the lock tests.
#include <cstdio>
#include <iostream>
#include <string>

#include "k7/k7.h"

int main()
{
    try {
        k7::Device device;
        std::cout << "held" << std::endl;
        std::string line;
        while (std::getline(std::cin, line)) {
        }
    } catch (const k7::Error& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    return 0;
}
