/*
 * Routes the library's text to a per-thread sink. messages() gives the sink a ScopedMessageSink
 * installed on the calling thread, or else one console sink shared by all threads. print,
 * printError and say all write through messages(), so installing a scope redirects every one of
 * them. Scopes nest because each one saves the previous pointer and restores it when destroyed.
 */
#include "messages/Messages.h"

#include <cstdio>

namespace qv {

namespace {
ConsoleSink& consoleSink() {
    static ConsoleSink sink;
    return sink;
}
// Null means the console sink; thread_local, so a scope on one thread leaves every other thread's
// text where it was.
thread_local MessageSink* current = nullptr;
}  // namespace

void ConsoleSink::write(Stream stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream == Stream::Out ? stdout : stderr);
}

void ConsoleSink::flush() {
    std::fflush(stdout);
    std::fflush(stderr);
}

void CollectingSink::write(Stream stream, std::string_view text) {
    std::lock_guard<std::mutex> lock(mutex_);
    (stream == Stream::Out ? out_ : err_).append(text);
    // Consecutive writes to the same stream merge into one piece, so adjacent pieces always belong
    // to different streams.
    if (!pieces_.empty() && pieces_.back().stream == stream)
        pieces_.back().text.append(text);
    else
        pieces_.push_back({stream, std::string(text)});
}

std::string CollectingSink::out() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return out_;
}

std::string CollectingSink::err() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return err_;
}

std::vector<CollectingSink::Piece> CollectingSink::pieces() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pieces_;
}

MessageSink& messages() { return current ? *current : consoleSink(); }

ScopedMessageSink::ScopedMessageSink(MessageSink& sink) : previous_(current) { current = &sink; }

ScopedMessageSink::~ScopedMessageSink() { current = previous_; }

void vprint(Stream stream, const char* format, va_list args) {
    // vsnprintf consumes a va_list, so the first try works on a copy and args stays unused for the
    // second. That second pass is sized from n, the length without the terminator: a 600-character
    // message gets a 601-byte buffer, then is cut back to 600.
    char small[512];
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return;
    if (static_cast<std::size_t>(n) < sizeof small) {
        messages().write(stream, std::string_view(small, static_cast<std::size_t>(n)));
        return;
    }
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, args);
    big.resize(static_cast<std::size_t>(n));
    messages().write(stream, big);
}

void print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprint(Stream::Out, format, args);
    va_end(args);
}

void printError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprint(Stream::Err, format, args);
    va_end(args);
}

void say(Stream stream, std::string_view text) { messages().write(stream, text); }

}  // namespace qv
