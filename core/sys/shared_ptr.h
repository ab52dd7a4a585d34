#pragma once
// Reference-counted owning pointer with a separately allocated counter.
// Not thread-safe: a pointer and its copies belong to one thread at a time,
// or to a structure guarded by its owner's lock.
#include <cstdint>

namespace tarvell::smartptr {

template <typename T>
class CSharedPtr {
public:
    CSharedPtr() = default;
    explicit CSharedPtr(T* object) { Take(object); }
    CSharedPtr(const CSharedPtr& other) : m_counter(other.m_counter), m_object(other.m_object)
    {
        // A null pointer has no counter to touch.
        if (m_object != nullptr && m_counter != nullptr)
            ++*m_counter;
    }
    CSharedPtr& operator=(const CSharedPtr& other)
    {
        if (this != &other && m_object != other.m_object) {
            CSharedPtr copy(other);
            Swap(copy);
        }
        return *this;
    }
    ~CSharedPtr() { Release(); }

    // Holding the same object already does nothing: releasing it first could
    // delete the very object about to be taken.
    void Reset(T* object = nullptr)
    {
        if (object != nullptr && object == m_object)
            return;
        Release();
        Take(object);
    }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    std::uint64_t UseCount() const { return m_counter != nullptr ? *m_counter : 0; }

private:
    void Take(T* object)
    {
        m_object = object;
        m_counter = object != nullptr ? new std::uint64_t(1) : nullptr;
    }
    void Release()
    {
        if (m_object == nullptr)
            return;
        if (m_counter != nullptr && *m_counter > 0)
            --*m_counter;
        if (m_counter == nullptr || *m_counter == 0) {
            delete m_counter;
            delete m_object;
        }
        m_counter = nullptr;
        m_object = nullptr;
    }
    void Swap(CSharedPtr& other)
    {
        std::swap(m_counter, other.m_counter);
        std::swap(m_object, other.m_object);
    }

    std::uint64_t* m_counter = nullptr;
    T* m_object = nullptr;
};

} // namespace tarvell::smartptr
