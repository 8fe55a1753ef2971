#pragma once
// Sets or clears environment variables for one test and restores them afterwards.
#include <QByteArray>
#include <QString>

#include <map>
#include <optional>
#include <string>

namespace brelvik::test {

class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv();

    void set(const char* name, const QString& value);
    void unset(const char* name);

private:
    void remember(const char* name);
    std::map<std::string, std::optional<QByteArray>> saved_;
};

}  // namespace brelvik::test
