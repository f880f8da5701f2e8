#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>

// A growable array of trivially copyable elements (entry pointers). The
// storage may move whenever the count grows: callers keep indices, never
// element addresses, across anything that can add elements (a modal dialog
// lets the page register keys meanwhile).
template <typename T>
class CDynamicArray {
public:
    CDynamicArray() = default;
    CDynamicArray(const CDynamicArray&) = delete;
    CDynamicArray& operator=(const CDynamicArray&) = delete;

    int GetSize() const { return m_nSize; }
    int GetCount() const { return m_nSize; }
    int GetCapacity() const { return m_nMaxSize; }
    bool IsEmpty() const { return m_nSize == 0; }

    T& operator[](int index) { return m_pData[index]; }
    T operator[](int index) const { return m_pData[index]; }

    // growBy < 0 keeps the current step; 0 selects the automatic step.
    void SetSize(int newSize, int growBy = -1)
    {
        if (growBy >= 0)
            m_nGrowBy = growBy;
        if (newSize <= 0) {
            m_pData.reset();
            m_nMaxSize = 0;
            m_nSize = 0;
            return;
        }
        if (!m_pData) {
            m_pData = Allocate(newSize);
            m_nMaxSize = newSize;
        } else if (newSize > m_nMaxSize) {
            const int capacity = std::max(newSize, m_nMaxSize + Step());
            std::unique_ptr<T[]> grown = Allocate(capacity);
            std::copy(m_pData.get(), m_pData.get() + m_nSize, grown.get());
            m_pData = std::move(grown);
            m_nMaxSize = capacity;
        } else if (newSize > m_nSize) {
            std::fill(m_pData.get() + m_nSize, m_pData.get() + newSize, T());
        }
        m_nSize = newSize;
    }

    void SetAtGrow(int index, T element)
    {
        if (index >= m_nSize)
            SetSize(index + 1);
        m_pData[index] = element;
    }

    int Add(T element)
    {
        const int index = m_nSize;
        SetAtGrow(index, element);
        return index;
    }

    void RemoveAll() { SetSize(0); }

private:
    int Step() const
    {
        if (m_nGrowBy != 0)
            return m_nGrowBy;
        return std::min(1024, std::max(4, m_nSize / 8));
    }

    static std::unique_ptr<T[]> Allocate(int count)
    {
        return std::unique_ptr<T[]>(new T[static_cast<size_t>(count)]());
    }

    std::unique_ptr<T[]> m_pData;
    int m_nMaxSize = 0;
    int m_nGrowBy = 0;
    int m_nSize = 0;
};
