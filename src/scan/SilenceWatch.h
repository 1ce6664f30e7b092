// SPDX-License-Identifier: MIT
#pragma once

#include <QList>

#include <optional>

// Dead air (dsfscan --silence): every analysed signal below a level for long enough. Fed the
// peak levels of the blocks of audio as they come, with their times on any one clock (seconds
// into a recording, or the wall clock's): a block is quiet when each of its signals peaks below
// the level, so a sound anywhere in a block, however short, makes it sound; a level exactly at
// the threshold is sound.
//
// The silence is told the moment it has lasted SEC, with the time it began (the start of its
// first quiet block), and its end when a block with sound comes. Where the audio ends (the end
// of a recording, a gap in listening) the watch starts afresh: a silence already told gets no
// end, for the sound did not return, and a quiet stretch shorter than SEC is not told.

constexpr double SilenceDefaultLevelDbfs = -50.0;

enum class TSilenceEdge {
    Began, // "silence": quiet for SEC
    Ended, // "silence-end": sound again after a silence that was told
};

struct TSilenceEvent {
    TSilenceEdge Edge = TSilenceEdge::Began;
    double Start = 0.0; // when the silence began
    double Time = 0.0;  // when it is told: Start + SEC, or when the sound returned
};

class TSilenceWatch
{
public:
    TSilenceWatch(double seconds, double levelDbfs);

    // A block from `start` to `end` whose signals peaked at `peaksDbfs` (-infinity: digital
    // silence). Returns the events it brings, in time order.
    QList<TSilenceEvent> Feed(double start, double end, const QList<double> &peaksDbfs);

    // The audio has ended or stopped: whatever is quiet now is forgotten.
    void Restart();

    // A silence that has been told and has not ended.
    bool Silent() const { return m_told; }

    double Seconds() const { return m_seconds; }
    double LevelDbfs() const { return m_level; }

private:
    double m_seconds;
    double m_level;
    std::optional<double> m_quietSince; // the start of the current quiet stretch
    bool m_told = false;
};
