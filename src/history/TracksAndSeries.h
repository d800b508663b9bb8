#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>

/// Two lists a cell's history keeps side by side, its populations' tracks and
/// their gene series, in one block: the tracks' room first, then the
/// series'. One block instead of two saves the allocator's rounding and
/// header of one, and the sizes of both take 16 bytes beside a pointer.
/// Each list holds at most 2^32 - 1 entries; growing one moves the other only
/// when the block itself must grow.
template <typename Track, typename Series>
class TracksAndSeries {
    static_assert(std::is_nothrow_move_constructible_v<Track> &&
                  std::is_nothrow_move_constructible_v<Series> &&
                  std::is_nothrow_move_assignable_v<Series>);
    static_assert(alignof(Track) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__ &&
                  alignof(Series) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__ &&
                  sizeof(Track) % alignof(Series) == 0);

public:
    TracksAndSeries() = default;
    TracksAndSeries(const TracksAndSeries&) = delete;
    TracksAndSeries& operator=(const TracksAndSeries&) = delete;
    TracksAndSeries(TracksAndSeries&& other) noexcept { take(other); }
    TracksAndSeries& operator=(TracksAndSeries&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~TracksAndSeries() { release(); }

    std::span<Track> tracks() { return {trackData(), trackCount}; }
    std::span<const Track> tracks() const { return {trackData(), trackCount}; }
    std::span<Series> series() { return {seriesData(), seriesCount}; }
    std::span<const Series> series() const { return {seriesData(), seriesCount}; }

    /// Room for `count` tracks in all, exactly.
    void reserveTracks(std::size_t count) {
        if (count > trackRoom) regrow(count, seriesRoom);
    }
    /// Room for `count` series in all, exactly.
    void reserveSeries(std::size_t count) {
        if (count > seriesRoom) regrow(trackRoom, count);
    }
    /// New tracks are made by their default constructor; tracks beyond
    /// `count` are destroyed.
    void resizeTracks(std::size_t count) {
        if (count > trackRoom) regrow(std::max(count, std::size_t{trackRoom} * 2), seriesRoom);
        Track* data = trackData();
        for (std::size_t n = trackCount; n < count; ++n)
            ::new (static_cast<void*>(data + n)) Track();
        for (std::size_t n = count; n < trackCount; ++n) std::destroy_at(data + n);
        trackCount = static_cast<std::uint32_t>(count);
    }
    /// The same for the series.
    void resizeSeries(std::size_t count) {
        if (count > seriesRoom) regrow(trackRoom, std::max(count, std::size_t{seriesRoom} * 2));
        Series* data = seriesData();
        for (std::size_t n = seriesCount; n < count; ++n)
            ::new (static_cast<void*>(data + n)) Series();
        for (std::size_t n = count; n < seriesCount; ++n) std::destroy_at(data + n);
        seriesCount = static_cast<std::uint32_t>(count);
    }
    /// A new series after the others.
    Series& appendSeries() {
        resizeSeries(std::size_t{seriesCount} + 1);
        return seriesData()[seriesCount - 1];
    }
    /// Removes `count` series from `first` on; the later ones move down.
    void eraseSeries(std::size_t first, std::size_t count) {
        Series* data = seriesData();
        std::move(data + first + count, data + seriesCount, data + first);
        resizeSeries(seriesCount - count);
    }
    /// Both lists empty; the room stays.
    void clear() {
        resizeSeries(0);
        resizeTracks(0);
    }

private:
    Track* trackData() const { return reinterpret_cast<Track*>(block); }
    Series* seriesData() const {
        return reinterpret_cast<Series*>(block + std::size_t{trackRoom} * sizeof(Track));
    }
    static std::uint32_t counted(std::size_t count) {
        if (count > std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("more entries than a cell's history keeps");
        return static_cast<std::uint32_t>(count);
    }
    /// Moves both lists into a block of the given room.
    void regrow(std::size_t tracksRoom, std::size_t seriesRoomWanted) {
        const std::uint32_t newTrackRoom = counted(tracksRoom);
        const std::uint32_t newSeriesRoom = counted(seriesRoomWanted);
        std::byte* made =
            static_cast<std::byte*>(::operator new (std::size_t{newTrackRoom} * sizeof(Track) +
                                                    std::size_t{newSeriesRoom} * sizeof(Series)));
        Track* tracksTo = reinterpret_cast<Track*>(made);
        Series* seriesTo =
            reinterpret_cast<Series*>(made + std::size_t{newTrackRoom} * sizeof(Track));
        Track* tracksFrom = trackData();
        Series* seriesFrom = seriesData();
        for (std::size_t n = 0; n < trackCount; ++n) {
            ::new (static_cast<void*>(tracksTo + n)) Track(std::move(tracksFrom[n]));
            std::destroy_at(tracksFrom + n);
        }
        for (std::size_t n = 0; n < seriesCount; ++n) {
            ::new (static_cast<void*>(seriesTo + n)) Series(std::move(seriesFrom[n]));
            std::destroy_at(seriesFrom + n);
        }
        ::operator delete(block);
        block = made;
        trackRoom = newTrackRoom;
        seriesRoom = newSeriesRoom;
    }
    void release() noexcept {
        std::destroy_n(seriesData(), seriesCount);
        std::destroy_n(trackData(), trackCount);
        ::operator delete(block);
        block = nullptr;
        trackCount = trackRoom = seriesCount = seriesRoom = 0;
    }
    /// Takes `other`'s block; this object holds none.
    void take(TracksAndSeries& other) noexcept {
        block = std::exchange(other.block, nullptr);
        trackCount = std::exchange(other.trackCount, 0);
        trackRoom = std::exchange(other.trackRoom, 0);
        seriesCount = std::exchange(other.seriesCount, 0);
        seriesRoom = std::exchange(other.seriesRoom, 0);
    }

    std::byte* block = nullptr;
    std::uint32_t trackCount = 0;
    std::uint32_t trackRoom = 0;
    std::uint32_t seriesCount = 0;
    std::uint32_t seriesRoom = 0;
};
