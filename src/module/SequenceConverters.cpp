/*
 * Registers Boost.Python conversions between Python sequences and Array7 or std::vector<double>.
 * Going to Python, each becomes a new list of floats. Coming from Python, convertible first checks
 * the object's kind and iterability and, for Array7, a length of 7 and that every item converts to
 * double, printing a line at each refusal or success. construct then iterates the object again and
 * builds the container in the storage Boost.Python provides. registerOnce leaves a type alone when
 * another module already converts it.
 */
#include "module/SequenceConverters.h"
#include "messages/Messages.h"

#include <boost/python.hpp>
#include <cstdio>
#include <vector>

#include "records/LtProblem.h"

namespace bp = boost::python;

namespace {

// Flushing after every line keeps these lines in order with Python's own output.
void sayLine(const char* text) {
    qv::print("%s\n", text);
    qv::messages().flush();
}

// Containers are built in Python lists of floats.
template <class Container>
struct to_list {
    static PyObject* convert(const Container& c) {
        bp::list result;
        for (double v : c) result.append(v);
        // The local list drops its reference on return, so an extra one is taken to give
        // Boost.Python the new reference it expects.
        return bp::incref(result.ptr());
    }
};

bool isBindingClassInstance(PyObject* obj) {
    // Objects of Boost.Python-wrapped classes have class_metatype as the type of their type; they
    // are excluded so that a wrapped class with __len__ and __getitem__ is not taken for a
    // sequence.
    return Py_TYPE(Py_TYPE(obj)) == bp::objects::class_metatype().get();
}

// Decides whether obj can become a container of doubles.  A fixed size of -1
// means any number of items.  The checks print one line at each refusal.
void* sequenceConvertible(PyObject* obj, long fixedSize) {
    // str and bytes have __len__ and __getitem__ but yield text, so they are kept out of the
    // duck-typed branch.
    const bool acceptedKind =
        PyList_Check(obj) || PyTuple_Check(obj) || PyIter_Check(obj) || PyRange_Check(obj) ||
        (!PyUnicode_Check(obj) && !PyBytes_Check(obj) && !isBindingClassInstance(obj) &&
         PyObject_HasAttrString(obj, "__len__") && PyObject_HasAttrString(obj, "__getitem__"));
    if (!acceptedKind) {
        sayLine("from_python_sequence fail");
        return nullptr;
    }
    bp::handle<> iterator(bp::allow_null(PyObject_GetIter(obj)));
    if (!iterator.get()) {
        PyErr_Clear();
        sayLine("from_python_sequence fail (not iterable)");
        return nullptr;
    }
    // Where any size is allowed, the items are not checked here and an iterator is not consumed; a
    // non-number item fails later, in construct. An iterator without a length is refused below for
    // a fixed size.
    if (fixedSize < 0) return obj;

    const Py_ssize_t size = PyObject_Length(obj);
    if (size < 0) {
        PyErr_Clear();
        sayLine("from_python_sequence fail (obj_size < 0)");
        return nullptr;
    }
    if (size != fixedSize) {
        sayLine("from_python_sequence fail (check_size)");
        return nullptr;
    }
    // range(7) holds 7 integers, so one successful item suffices for it; "check" is printed only
    // for other kinds.
    const bool isRange = PyRange_Check(obj);
    bool allConvertible = true;
    for (;;) {
        bp::handle<> item(bp::allow_null(PyIter_Next(iterator.get())));
        if (!item.get()) {
            // An error raised while iterating is cleared and counted as a refusal, so the next
            // converter can be tried.
            if (PyErr_Occurred()) {
                PyErr_Clear();
                allConvertible = false;
            }
            break;
        }
        if (!bp::extract<double>(item.get()).check()) {
            allConvertible = false;
            break;
        }
        if (isRange) break;  // a range holds numbers only: the first item tells
    }
    if (!allConvertible) {
        sayLine("all_elements_convertible FAIL");
        sayLine("from_python_sequence fail (all_elements_convertible)");
        return nullptr;
    }
    sayLine("all_elements_convertible OK");
    if (!isRange) sayLine("check");
    return obj;
}

[[noreturn]] void raiseRuntimeError(const char* text) {
    PyErr_SetString(PyExc_RuntimeError, text);
    bp::throw_error_already_set();
    // throw_error_already_set has already thrown, and this line keeps the function from ever
    // returning normally, as [[noreturn]] requires.
    throw 0;  // not reached
}

struct array7_from_python {
    static void* convertible(PyObject* obj) { return sequenceConvertible(obj, 7); }

    // Iterates again rather than trusting the first pass: a list of 7 that grew to 8 between the
    // two stages hits "Too many", and one that shrank hits "Insufficient".
    static void construct(PyObject* obj, bp::converter::rvalue_from_python_stage1_data* data) {
        bp::handle<> iterator(PyObject_GetIter(obj));
        void* storage =
            reinterpret_cast<bp::converter::rvalue_from_python_storage<Array7>*>(data)->storage.bytes;
        Array7 values{};
        std::size_t count = 0;
        for (;;) {
            bp::handle<> item(bp::allow_null(PyIter_Next(iterator.get())));
            if (!item.get()) {
                if (PyErr_Occurred()) bp::throw_error_already_set();
                break;
            }
            if (count == values.size()) raiseRuntimeError("Too many elements for fixed-size array.");
            values[count++] = bp::extract<double>(item.get());
        }
        if (count < values.size()) raiseRuntimeError("Insufficient elements for fixed-size array.");
        // The value is built in Boost.Python's storage, and setting data->convertible tells it
        // where the converted object lives.
        new (storage) Array7(values);
        data->convertible = storage;
    }
};

struct vector_from_python {
    static void* convertible(PyObject* obj) { return sequenceConvertible(obj, -1); }

    static void construct(PyObject* obj, bp::converter::rvalue_from_python_stage1_data* data) {
        bp::handle<> iterator(PyObject_GetIter(obj));
        void* storage = reinterpret_cast<bp::converter::rvalue_from_python_storage<std::vector<double>>*>(
                            data)->storage.bytes;
        // Grows with the input, so an empty sequence gives an empty vector.
        std::vector<double> values;
        for (;;) {
            bp::handle<> item(bp::allow_null(PyIter_Next(iterator.get())));
            if (!item.get()) {
                if (PyErr_Occurred()) bp::throw_error_already_set();
                break;
            }
            values.push_back(bp::extract<double>(item.get()));
        }
        new (storage) std::vector<double>(std::move(values));
        data->convertible = storage;
    }
};

// Registers both directions for a type unless another module of the process
// already registered a conversion to Python for it.
template <class Container, class FromPython>
void registerOnce() {
    const bp::converter::registration* reg = bp::converter::registry::query(bp::type_id<Container>());
    // Only the to-Python side is tested, but both directions are skipped with it.
    if (reg != nullptr && reg->m_to_python != nullptr) return;
    bp::to_python_converter<Container, to_list<Container>>();
    bp::converter::registry::push_back(&FromPython::convertible, &FromPython::construct,
                                       bp::type_id<Container>());
}

}  // namespace

// Must run before any wrapped function taking Array7 or std::vector<double> is called from Python.
void registerSequenceConverters() {
    registerOnce<Array7, array7_from_python>();
    registerOnce<std::vector<double>, vector_from_python>();
}
