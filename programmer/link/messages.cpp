/*
 * Builds the text of error boxes from a headline and a failure.
 */
#include "messages.h"

std::string FormatErrorText(std::string_view headline, const Failure& failure)
{
    return std::string(headline) + "\r\rError # " + (failure.code >= 0 ? " " : "") + std::to_string(failure.code)
        + " - " + failure.description;
}
