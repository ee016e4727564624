#pragma once

#include <cstdio>
#include <string>
#include <vector>

// A block of status lines, one per board, redrawn in place on a terminal:
// the cursor goes back up over the block and each line is written anew and
// cleared to its end. Lines are cut to the terminal's width, so none wraps
// and throws the count of lines to go back off.
class StatusLines {
public:
    StatusLines(std::FILE* out, int width) : out_(out), width_(width) {}

    // Redraws the block when any line changed.
    void draw(const std::vector<std::string>& lines);
    // Removes the block; the cursor stays where its first line was.
    void erase();

private:
    std::FILE* out_;
    int width_;
    std::vector<std::string> shown_;
};
