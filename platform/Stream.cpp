/*
 * Implements byte streams over a growing memory buffer and over a C file handle. The shared
 * helpers are built on the virtual Read, Write and Seek alone, so they work alike for both kinds.
 * Plain reads and writes may move fewer bytes than asked and report the count, while the
 * whole-buffer forms turn a short count into an exception. A memory stream loads and saves itself
 * by passing its entire buffer through a temporary file stream.
 */
#include "platform/Stream.h"

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Errors.h"

std::int64_t TStream::Size() {
    // Measured by seeking to the end and back, so the position is moved for a moment and a stream
    // that cannot seek has no size.
    const std::int64_t here = Position();
    const std::int64_t end = Seek(0, TSeekOrigin::soEnd);
    Seek(here, TSeekOrigin::soBeginning);
    return end;
}

void TStream::ReadBuffer(std::span<std::uint8_t> buf) {
    if (Read(buf) != buf.size()) throw EInOutError("Stream read error");
}

void TStream::WriteBuffer(std::span<const std::uint8_t> buf) {
    if (Write(buf) != buf.size()) throw EInOutError("Stream write error");
}

std::size_t TMemoryStream::Read(std::span<std::uint8_t> buf) {
    // Seek may leave the position beyond the end; without this test the subtraction below would
    // wrap to a huge count.
    if (pos_ >= data_.size()) return 0;
    const std::size_t n = std::min(buf.size(), data_.size() - pos_);
    std::memcpy(buf.data(), data_.data() + pos_, n);
    pos_ += n;
    return n;
}

std::size_t TMemoryStream::Write(std::span<const std::uint8_t> buf) {
    if (buf.empty()) return 0;
    // Writing past the end fills the gap with zeros: with 3 bytes held and position 5, writing 2
    // bytes gives size 7, and bytes 3 and 4 are zero.
    if (pos_ + buf.size() > data_.size()) data_.resize(pos_ + buf.size());
    std::memcpy(data_.data() + pos_, buf.data(), buf.size());
    pos_ += buf.size();
    return buf.size();
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    std::int64_t base = 0;
    if (origin == TSeekOrigin::soCurrent) base = static_cast<std::int64_t>(pos_);
    if (origin == TSeekOrigin::soEnd) base = static_cast<std::int64_t>(data_.size());
    // Held at zero from below but not limited by the size; the buffer grows only when something is
    // written there.
    pos_ = static_cast<std::size_t>(std::max<std::int64_t>(0, base + offset));
    return static_cast<std::int64_t>(pos_);
}

void TMemoryStream::SetSize(std::int64_t size) {
    data_.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, size)));
    pos_ = std::min(pos_, data_.size());
}

void TMemoryStream::LoadFromFile(const std::string& path) {
    TFileStream f(path, TFileMode::fmOpenRead);
    const std::int64_t n = f.Size();
    data_.assign(static_cast<std::size_t>(n), 0);
    // Size() has put the file back at its start, so this reads it whole.
    f.ReadBuffer(data_);
    pos_ = 0;
}

void TMemoryStream::SaveToFile(const std::string& path) const {
    TFileStream f(path, TFileMode::fmCreate);
    f.WriteBuffer(data_);
}

TFileStream::TFileStream(const std::string& path, TFileMode mode) : path_(path) {
    // fmCreate empties an existing file; fmOpenReadWrite keeps the contents and fails when the
    // file is missing.
    const char* how = mode == TFileMode::fmOpenRead ? "rb" : mode == TFileMode::fmCreate ? "w+b" : "r+b";
    file_.reset(std::fopen(path.c_str(), how));
    if (!file_) {
        throw EInOutError("Cannot open file \"" + path + "\". " + std::strerror(errno));
    }
}

std::size_t TFileStream::Read(std::span<std::uint8_t> buf) {
    return std::fread(buf.data(), 1, buf.size(), file_.get());
}

std::size_t TFileStream::Write(std::span<const std::uint8_t> buf) {
    return std::fwrite(buf.data(), 1, buf.size(), file_.get());
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                       : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                          : SEEK_END;
    // On a handle open both ways, C requires a seek or flush between writing and then reading;
    // Read and Write do neither, so callers seek in between.
    if (fseeko(file_.get(), offset, whence) != 0) throw EInOutError("Seek failed on \"" + path_ + "\"");
    return ftello(file_.get());
}

void TFileStream::SetSize(std::int64_t size) {
    // ftruncate acts on the descriptor, beneath the C buffer. Bytes still buffered would otherwise
    // be written after the cut and could lengthen the file again.
    std::fflush(file_.get());
    if (ftruncate(fileno(file_.get()), size) != 0) throw EInOutError("Cannot resize \"" + path_ + "\"");
}
