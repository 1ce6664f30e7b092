// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

// A string of single-byte (Windows-1251) characters that never holds more than MaxLength of
// them: assigning a longer text keeps its first MaxLength characters, silently.
template <int MaxLength> class TBoundedString
{
public:
    static constexpr int MaxLen = MaxLength;

    TBoundedString() = default;
    TBoundedString(const QByteArray &text) : m_text(text.left(MaxLength)) {}
    TBoundedString(const char *text) : TBoundedString(QByteArray(text)) {}
    TBoundedString &operator=(const QByteArray &text)
    {
        m_text = text.left(MaxLength);
        return *this;
    }
    TBoundedString &operator=(const char *text) { return *this = QByteArray(text); }

    const QByteArray &bytes() const { return m_text; }
    bool isEmpty() const { return m_text.isEmpty(); }
    qsizetype size() const { return m_text.size(); }
    void clear() { m_text.clear(); }

    friend bool operator==(const TBoundedString &a, const TBoundedString &b)
    {
        return a.m_text == b.m_text;
    }
    friend bool operator==(const TBoundedString &a, const QByteArray &b) { return a.m_text == b; }
    friend bool operator==(const TBoundedString &a, const char *b) { return a.m_text == b; }

private:
    QByteArray m_text;
};
