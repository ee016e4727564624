#pragma once

#include <string>

// Whether two port names, as resolvePortArgument gives them, name the same
// port: network ports by host (without case) and port number, whatever their
// scheme; devices by what they are rather than by how they are named (a
// symlink such as /dev/serial/by-id/..., another node of the same device).
bool samePort(const std::string& a, const std::string& b);
