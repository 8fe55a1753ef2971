/*
 * Records the value a variable had before its first change and puts it back in the destructor, so
 * set and unset may follow each other in any order.
 */
#include "support/scoped_env.h"

#include <QFile>

#include <cstdlib>

namespace brelvik::test {

void ScopedEnv::remember(const char* name) {
    // A second change keeps the first record, otherwise the destructor would restore a value the
    // test itself had set.
    if (saved_.count(name)) return;
    if (qEnvironmentVariableIsSet(name))
        saved_[name] = qgetenv(name);
    else
        saved_[name] = std::nullopt;
}

void ScopedEnv::set(const char* name, const QString& value) {
    remember(name);
    qputenv(name, QFile::encodeName(value));
}

void ScopedEnv::unset(const char* name) {
    remember(name);
    qunsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
        if (value)
            qputenv(name.c_str(), *value);
        else
            qunsetenv(name.c_str());
    }
}

}  // namespace brelvik::test
