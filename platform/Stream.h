#pragma once
// Byte streams: an abstract stream with a memory and a file implementation.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream() = default;
    // Reads up to buf.size() bytes; returns how many were read (0 at the end).
    virtual std::size_t Read(std::span<std::uint8_t> buf) = 0;
    // Writes up to buf.size() bytes; returns how many were written.
    virtual std::size_t Write(std::span<const std::uint8_t> buf) = 0;
    // Moves the position; returns the new position.
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
    virtual void SetSize(std::int64_t size) = 0;

    std::int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(std::int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
    std::int64_t Size();

    // Whole-buffer forms: raise EInOutError when fewer bytes move.
    void ReadBuffer(std::span<std::uint8_t> buf);
    void WriteBuffer(std::span<const std::uint8_t> buf);
};

class TMemoryStream final : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::span<const std::uint8_t> bytes) : data_(bytes.begin(), bytes.end()) {}

    std::size_t Read(std::span<std::uint8_t> buf) override;
    std::size_t Write(std::span<const std::uint8_t> buf) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    void SetSize(std::int64_t size) override;

    const std::vector<std::uint8_t>& Bytes() const { return data_; }
    void LoadFromFile(const std::string& path);
    void SaveToFile(const std::string& path) const;

private:
    std::vector<std::uint8_t> data_;
    std::size_t pos_ = 0;
};

enum class TFileMode { fmOpenRead, fmCreate, fmOpenReadWrite };

class TFileStream final : public TStream {
public:
    // Raises EInOutError when the file cannot be opened or created.
    TFileStream(const std::string& path, TFileMode mode);

    std::size_t Read(std::span<std::uint8_t> buf) override;
    std::size_t Write(std::span<const std::uint8_t> buf) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    void SetSize(std::int64_t size) override;

private:
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file_;
    std::string path_;
};
