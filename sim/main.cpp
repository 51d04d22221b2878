/*
 * Passes the arguments after the program name to RunCommand and exits with its result.
 */
#include <iostream>

#include "Command.h"

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    return rlbsim::RunCommand(args, std::cout, std::cerr);
}
