#pragma once
// The error every MuPDF failure of this module becomes.
#include <stdexcept>

namespace brelvik {

class MupdfError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace brelvik
