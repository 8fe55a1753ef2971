#pragma once
// The record type by name only, for headers that pass records along without looking inside; the
// code that reads or builds them includes core/base/json_io.h.
#include <nlohmann/json_fwd.hpp>

#include <stdexcept>

namespace brelvik {

using Json = nlohmann::ordered_json;

class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace brelvik
