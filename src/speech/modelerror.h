#pragma once

#include <stdexcept>

// The failure of a model download, check or conversion; what() is one sentence for the student.
class ModelError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
