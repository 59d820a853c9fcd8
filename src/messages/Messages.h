// Where the library's text goes: progress lines, diagnostics and the
// messages of its exceptions are written to a message sink that the caller
// chooses per thread (standard output and error by default, the way the
// command-line and module functions have always printed; a collector for a
// caller that wants the text as data; or nothing).
#pragma once

#include <cstdarg>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The two streams of the text: progress and results, and diagnostics (the
// XML parser's errors, a few integrator messages).
enum class Stream { Out, Err };

class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void write(Stream stream, std::string_view text) = 0;
    // Called where the text must be visible before control leaves the
    // library (the console sink flushes C stdio).
    virtual void flush() {}
};

// Standard output and standard error through C stdio: the default sink.
class ConsoleSink final : public MessageSink {
public:
    void write(Stream stream, std::string_view text) override;
    void flush() override;
};

// Drops everything.
class NullSink final : public MessageSink {
public:
    void write(Stream, std::string_view) override {}
};

// Keeps the text of each stream, and every write in order as one line list.
// Safe to write from several threads (the Jacobian columns of a solve run on
// worker threads that share their caller's sink).
class CollectingSink final : public MessageSink {
public:
    void write(Stream stream, std::string_view text) override;
    std::string out() const;
    std::string err() const;
    // Both streams' text in the order it was written, stream by stream.
    struct Piece {
        Stream stream;
        std::string text;
    };
    std::vector<Piece> pieces() const;

private:
    mutable std::mutex mutex_;
    std::string out_;
    std::string err_;
    std::vector<Piece> pieces_;
};

// The current thread's sink (the console sink unless a ScopedMessageSink
// chose another).
MessageSink& messages();

// Installs a sink for the current thread for the lifetime of the object.
// Threads started inside take their starter's sink with ScopedMessageSink too.
class ScopedMessageSink {
public:
    explicit ScopedMessageSink(MessageSink& sink);
    ~ScopedMessageSink();
    ScopedMessageSink(const ScopedMessageSink&) = delete;
    ScopedMessageSink& operator=(const ScopedMessageSink&) = delete;

private:
    MessageSink* previous_;
};

// printf-style writes to the current sink.
void print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void printError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void vprint(Stream stream, const char* format, va_list args);
// Text as it stands (no format).
void say(Stream stream, std::string_view text);

}  // namespace qv
