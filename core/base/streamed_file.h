#pragma once
// Large text files written while they are produced: filled chunks go to the disk on a background
// thread, and the file replaces any old one only when commit() succeeds.
#include <QString>

#include <memory>
#include <string>

namespace brelvik {

class StreamedFileWriter {
public:
    // Creates the parent folder and opens the temporary file. Throws std::runtime_error.
    explicit StreamedFileWriter(const QString& path);
    // Without a commit the old file stays whole and the partial one is discarded.
    ~StreamedFileWriter();
    StreamedFileWriter(const StreamedFileWriter&) = delete;
    StreamedFileWriter& operator=(const StreamedFileWriter&) = delete;

    // Append here, and call flush_if_full() between records.
    std::string& buffer() { return buffer_; }
    void flush_if_full() {
        if (buffer_.size() >= CHUNK) hand_off();
    }
    // Writes what is left and renames the file into place. Throws std::runtime_error.
    void commit();

private:
    static constexpr size_t CHUNK = 4u << 20;
    void hand_off();

    struct Shared;
    std::unique_ptr<Shared> shared_;
    std::string buffer_;
};

}  // namespace brelvik
