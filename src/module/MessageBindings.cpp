// Where the core's text goes, chosen from Python per thread: the classes
// MessageScope, MessageCollector and MessageSilencer and the functions
// collectMessages and silenceMessages.
//
// The library writes its text to the sink of the calling thread
// (messages/Messages.h).  A Python thread that opens a scope gets, once, a
// sink of the module's own that sends the thread's text to the innermost
// scope it has open (the console when none is), so that scopes may be opened
// and closed in any order, closed from another thread, or dropped while open,
// and the library never sees a sink that no longer exists.
#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "module/Docstrings.h"
#include "module/ModuleSupport.h"

namespace bp = boost::python;

namespace qvpy {

namespace {

class ScopeStack final : public qv::MessageSink {
public:
    explicit ScopeStack(qv::MessageSink& outer) : outer_(outer) {}

    void write(qv::Stream stream, std::string_view text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        (stack_.empty() ? outer_ : *stack_.back()).write(stream, text);
    }
    void flush() override {
        std::lock_guard<std::mutex> lock(mutex_);
        (stack_.empty() ? outer_ : *stack_.back()).flush();
    }
    void push(std::shared_ptr<qv::MessageSink> sink) {
        std::lock_guard<std::mutex> lock(mutex_);
        stack_.push_back(std::move(sink));
    }
    void remove(const qv::MessageSink* sink) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = std::find_if(stack_.rbegin(), stack_.rend(),
                               [&](const auto& s) { return s.get() == sink; });
        if (it != stack_.rend()) stack_.erase(std::next(it).base());
    }

private:
    std::mutex mutex_;
    qv::MessageSink& outer_;  // the thread's sink before the module's (the console)
    std::vector<std::shared_ptr<qv::MessageSink>> stack_;
};

// The module's sink of the current thread, installed on first use and
// removed when the thread ends.
struct ThreadSink {
    std::shared_ptr<ScopeStack> stack;
    std::unique_ptr<qv::ScopedMessageSink> installed;
};
thread_local ThreadSink threadSink;

std::shared_ptr<ScopeStack> currentThreadStack() {
    if (!threadSink.stack) {
        threadSink.stack = std::make_shared<ScopeStack>(qv::messages());
        threadSink.installed = std::make_unique<qv::ScopedMessageSink>(*threadSink.stack);
    }
    return threadSink.stack;
}

class MessageScope {
public:
    explicit MessageScope(std::shared_ptr<qv::MessageSink> sink) : sink_(std::move(sink)) {}
    virtual ~MessageScope() { close(); }
    MessageScope(const MessageScope&) = delete;
    MessageScope& operator=(const MessageScope&) = delete;

    void open() {
        if (openIn_) {
            PyErr_SetString(PyExc_RuntimeError, "this message scope is already open");
            bp::throw_error_already_set();
        }
        openIn_ = currentThreadStack();
        openIn_->push(sink_);
    }
    void close() {
        if (!openIn_) return;
        openIn_->remove(sink_.get());
        openIn_.reset();
    }
    bool active() const { return static_cast<bool>(openIn_); }

protected:
    std::shared_ptr<qv::MessageSink> sink_;

private:
    std::shared_ptr<ScopeStack> openIn_;  // the stack of the thread that opened it
};

class MessageCollector final : public MessageScope {
public:
    MessageCollector() : MessageScope(std::make_shared<qv::CollectingSink>()) {}
    const qv::CollectingSink& collected() const {
        return static_cast<const qv::CollectingSink&>(*sink_);
    }
};

class MessageSilencer final : public MessageScope {
public:
    MessageSilencer() : MessageScope(std::make_shared<qv::NullSink>()) {}
};

bp::object enterScope(bp::object self) {
    MessageScope& scope = bp::extract<MessageScope&>(self);
    scope.open();
    return self;
}

bool exitScope(MessageScope& scope, const bp::object&, const bp::object&, const bp::object&) {
    scope.close();
    return false;  // exceptions raised in the block go on
}

bp::object collectedOut(const MessageCollector& c) { return text(c.collected().out()); }
bp::object collectedErr(const MessageCollector& c) { return text(c.collected().err()); }

bp::list collectedPieces(const MessageCollector& c) {
    bp::list pieces;
    for (const auto& piece : c.collected().pieces())
        pieces.append(bp::make_tuple(piece.stream == qv::Stream::Out ? "out" : "err",
                                     text(piece.text)));
    return pieces;
}

std::shared_ptr<MessageCollector> collectMessages() { return std::make_shared<MessageCollector>(); }
std::shared_ptr<MessageSilencer> silenceMessages() { return std::make_shared<MessageSilencer>(); }

}  // namespace

void registerMessageBindings() {
    bp::class_<MessageScope, std::shared_ptr<MessageScope>, boost::noncopyable>(
        "MessageScope", docs::MessageScope, bp::no_init)
        .def("__enter__", enterScope, bp::arg("self"), docs::MessageScope_enter)
        .def("__exit__", exitScope,
             (bp::arg("self"), bp::arg("type"), bp::arg("value"), bp::arg("traceback")),
             docs::MessageScope_exit)
        .add_property("active", &MessageScope::active, docs::MessageScope_active);

    bp::class_<MessageCollector, bp::bases<MessageScope>, std::shared_ptr<MessageCollector>,
               boost::noncopyable>("MessageCollector", docs::MessageCollector,
                                    bp::init<>(docs::MessageCollector_init))
        .add_property("out", collectedOut, docs::MessageCollector_out)
        .add_property("err", collectedErr, docs::MessageCollector_err)
        .add_property("pieces", collectedPieces, docs::MessageCollector_pieces);

    bp::class_<MessageSilencer, bp::bases<MessageScope>, std::shared_ptr<MessageSilencer>,
               boost::noncopyable>("MessageSilencer", docs::MessageSilencer,
                                   bp::init<>(docs::MessageSilencer_init));

    bp::def("collectMessages", collectMessages, docs::collectMessages);
    bp::def("silenceMessages", silenceMessages, docs::silenceMessages);
}

}  // namespace qvpy
