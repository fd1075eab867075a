// Writes 3DN files: the 64-byte header, the record count, and records of named fields in every
// encoding the 3DN reader knows. Header-only so that tests, tools, benchmarks and fuzz targets
// can all generate their files with it.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/maths/maths.h"

namespace ozra_test {

class Writer3DN {
public:
    using Bytes = std::vector<uint8_t>;

    // The 64-byte header: the text, eight 0A 0D pairs, a zero byte, ten unexamined bytes.
    static std::array<uint8_t, 64> standardHeader()
    {
        std::array<uint8_t, 64> h{};
        std::memcpy(h.data(), "Quoren file format, Jorvan Pelke 2005", 37);
        for (int i = 0; i < 8; ++i) {
            h[37 + 2 * i] = 0x0A;
            h[38 + 2 * i] = 0x0D;
        }
        return h;
    }

    static void putU32(Bytes& out, uint32_t v)
    {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    }
    static void putF32(Bytes& out, float f)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        putU32(out, bits);
    }
    static void putFloats(Bytes& out, const float* f, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i) putF32(out, f[i]);
    }
    // A 3x4 transform as the file's 4x4 matrix: transposed, translation in the fourth row.
    static void putMatrix4x4(Bytes& out, const Ozra::float3x4& m)
    {
        for (int c = 0; c < 4; ++c) {
            for (int r = 0; r < 3; ++r) putF32(out, m(r, c));
            putF32(out, c == 3 ? 1.0f : 0.0f);
        }
    }

    // One record: named fields in the order they are added.
    class Record {
    public:
        explicit Record(int index) : index_(index) {}
        int index() const { return index_; }

        // A field with exact name bytes (no zero added) and data.
        Record& rawName(Bytes nameBytes, Bytes data)
        {
            fields_.push_back({std::move(nameBytes), std::move(data)});
            return *this;
        }
        // A field named name (with its zero byte) holding data.
        Record& bytes(std::string_view name, Bytes data)
        {
            Bytes n(name.begin(), name.end());
            n.push_back(0);
            return rawName(std::move(n), std::move(data));
        }
        Record& text(std::string_view name, std::string_view s)
        {
            Bytes d(s.begin(), s.end());
            d.push_back(0);
            return bytes(name, std::move(d));
        }
        // The 28-byte short form when the text has at most 15 characters, else the long form.
        Record& stringImage(std::string_view name, std::string_view s)
        {
            if (s.size() <= 15) return stringImage28(name, s, int32_t(s.size()), 15);
            Bytes d(s.begin(), s.end());
            d.resize(s.size() + 29, 0);
            return bytes(name, std::move(d));
        }
        // The 28-byte image with explicit length and capacity words.
        Record& stringImage28(std::string_view name, std::string_view chars, int32_t length, int32_t capacity)
        {
            Bytes d(28, 0);
            std::memcpy(d.data() + 4, chars.data(), std::min<std::size_t>(chars.size(), 16));
            Bytes lc;
            putU32(lc, uint32_t(length));
            putU32(lc, uint32_t(capacity));
            std::memcpy(d.data() + 20, lc.data(), 8);
            return bytes(name, std::move(d));
        }
        Record& i32(std::string_view name, int32_t v) { return i32Array(name, {v}); }
        Record& f32(std::string_view name, float v) { return floatArray(name, {v}); }
        Record& i32Array(std::string_view name, const std::vector<int32_t>& v)
        {
            Bytes d;
            for (int32_t x : v) putU32(d, uint32_t(x));
            return bytes(name, std::move(d));
        }
        Record& u16Array(std::string_view name, const std::vector<uint16_t>& v)
        {
            Bytes d;
            for (uint16_t x : v) {
                d.push_back(uint8_t(x));
                d.push_back(uint8_t(x >> 8));
            }
            return bytes(name, std::move(d));
        }
        Record& floatArray(std::string_view name, const std::vector<float>& v)
        {
            Bytes d;
            putFloats(d, v.data(), v.size());
            return bytes(name, std::move(d));
        }
        Record& float3Array(std::string_view name, const std::vector<Ozra::float3>& v)
        {
            return floatRecords(name, v);
        }
        Record& float4Array(std::string_view name, const std::vector<Ozra::float4>& v)
        {
            return floatRecords(name, v);
        }
        Record& quatArray(std::string_view name, const std::vector<Ozra::quat>& v) { return floatRecords(name, v); }
        Record& float3x3Array(std::string_view name, const std::vector<Ozra::float3x3>& v)
        {
            return floatRecords(name, v);
        }
        Record& matrix3x4Array(std::string_view name, const std::vector<Ozra::float3x4>& v)
        {
            return floatRecords(name, v);
        }
        Record& triangles(std::string_view name, const std::vector<std::array<int32_t, 3>>& v)
        {
            Bytes d;
            for (auto& t : v)
                for (int32_t i : t) putU32(d, uint32_t(i));
            return bytes(name, std::move(d));
        }
        // One 3x4 transform written as the file's 4x4 matrix.
        Record& matrix(std::string_view name, const Ozra::float3x4& m) { return matrixArray(name, {m}); }
        Record& matrixArray(std::string_view name, const std::vector<Ozra::float3x4>& v)
        {
            Bytes d;
            for (auto& m : v) putMatrix4x4(d, m);
            return bytes(name, std::move(d));
        }
        // 112-byte parameter blocks.
        Record& maxMaterials(std::string_view name, const std::vector<std::array<uint8_t, 112>>& v)
        {
            Bytes d;
            for (auto& b : v) d.insert(d.end(), b.begin(), b.end());
            return bytes(name, std::move(d));
        }

        void appendTo(Bytes& out) const
        {
            putU32(out, uint32_t(fields_.size()));
            for (auto& f : fields_) {
                putU32(out, uint32_t(f.name.size()));
                out.insert(out.end(), f.name.begin(), f.name.end());
                putU32(out, uint32_t(f.data.size()));
                out.insert(out.end(), f.data.begin(), f.data.end());
            }
        }
        std::size_t byteSize() const
        {
            std::size_t n = 4;
            for (auto& f : fields_) n += 8 + f.name.size() + f.data.size();
            return n;
        }

    private:
        template <class T>
        Record& floatRecords(std::string_view name, const std::vector<T>& v)
        {
            Bytes d;
            putFloats(d, reinterpret_cast<const float*>(v.data()), v.size() * (sizeof(T) / 4));
            return bytes(name, std::move(d));
        }

        struct Field {
            Bytes name;
            Bytes data;
        };
        int index_;
        std::vector<Field> fields_;
    };

    Writer3DN() { records_.emplace_back(0); }

    std::array<uint8_t, 64> header = standardHeader();

    // Record 0, the scene record.
    Record& scene() { return records_.front(); }
    Record& record(int index) { return records_[std::size_t(index)]; }
    int recordCount() const { return int(records_.size()); }
    // A new record at the end of the file.
    Record& add()
    {
        records_.emplace_back(int(records_.size()));
        return records_.back();
    }
    // A new record listed in the scene list of that name ("node", "mesh", ...).
    Record& addListed(const std::string& list)
    {
        Record& r = add();
        listed(list, r.index());
        return r;
    }
    // Appends a record index (any value, -1 for an entry without a record) to a scene list.
    void listed(const std::string& list, int32_t recordIndex)
    {
        if (!lists_.count(list)) listOrder_.push_back(list);
        lists_[list].push_back(recordIndex);
    }

    // The file: header, record count, records; the scene lists go after record 0's own fields.
    Bytes bytes() const
    {
        Record scene0 = records_.front();
        for (auto& name : listOrder_) scene0.i32Array(name, lists_.at(name));
        Bytes out(header.begin(), header.end());
        std::size_t total = 68;
        for (auto& r : records_) total += r.byteSize();
        out.reserve(total + 64 * listOrder_.size());
        putU32(out, uint32_t(records_.size()));
        scene0.appendTo(out);
        for (std::size_t i = 1; i < records_.size(); ++i) records_[i].appendTo(out);
        return out;
    }

private:
    std::deque<Record> records_;
    std::map<std::string, std::vector<int32_t>> lists_;
    std::vector<std::string> listOrder_;
};

}  // namespace ozra_test
