// The 3DN container: a 64-byte header, then records of named binary fields, and the readers
// that turn field bytes into strings, scalars, arrays and matrices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/files/file.h"
#include "engine/core/maths/maths.h"

// One 3DN file held in memory: its record list and every field's name and data.
class ModelFile3DN {
public:
    // One named field; name and data point into the container's file image.
    struct Field {
        std::string_view name;
        const uint8_t* data = nullptr;
        uint32_t size = 0;
    };
    // Three signed vertex indices.
    struct Triangle {
        int32_t index[3];
    };
    // A 112-byte material parameter block, kept unchanged.
    struct MaxMaterial {
        uint8_t bytes[112];
    };

    static constexpr std::size_t kHeaderSize = 64;
    // The first 32 header bytes, which identify a 3DN file.
    static constexpr std::string_view kMagic = "Quoren file format, Jorvan Pelke";

    ModelFile3DN() = default;
    ModelFile3DN(const ModelFile3DN&) = delete;
    ModelFile3DN& operator=(const ModelFile3DN&) = delete;

    // Reads a whole container from the file's current position. The container must be empty.
    // False on a truncated or oversized file; error() then tells what and where.
    bool read(Ozra::IFile& file);
    // The same over a file image in memory, named fileName in messages.
    bool readBytes(std::vector<uint8_t> bytes, std::string_view fileName);
    // Frees every record and field; the container is empty afterwards.
    void clear();

    // Whether parse prints the notice for a header without the 3DN mark (on by default).
    void setHeaderNotice(bool on) { headerNotice_ = on; }

    const std::string& error() const { return error_; }
    int recordCount() const { return int(recordStart_.empty() ? 0 : recordStart_.size() - 1); }
    int fieldCount(int record) const;

    // The first field of that name in the record, or null.
    const Field* findField(int record, const char* name) const;
    // The field's data size, 0 when there is none.
    uint32_t fieldSize(int record, const char* name) const;
    // Copies the field's bytes when it exists and fits capacity; otherwise copies nothing.
    void copyField(int record, const char* name, void* destination, std::size_t capacity) const;

    // Text: the first size - 1 bytes; empty when absent or size is 0 or 1.
    std::string getString(int record, const char* name) const;
    // A 28-byte short-string image or the long form; empty when absent.
    void readStringImage(int record, const char* name, std::string& out) const;
    // Fixed words: up to count 32-bit words into destination; absent leaves it as it was.
    void readWords(int record, const char* name, int32_t* destination, std::size_t count) const;
    void readWords(int record, const char* name, float* destination, std::size_t count) const;
    void readWords(int record, const char* name, int32_t& destination) const { readWords(record, name, &destination, 1); }
    void readWords(int record, const char* name, float& destination) const { readWords(record, name, &destination, 1); }
    // A file 4x4 matrix (row-vector convention) as a 3x4 transform; absent or short leaves it.
    void readMatrix(int record, const char* name, Ozra::float3x4& matrix) const;

    // Array readers: when the field exists the array takes its whole elements; else it is left.
    void readBytesField(int record, const char* name, std::vector<uint8_t>& array) const;
    void readI32Array(int record, const char* name, std::vector<int32_t>& array) const;
    void readU16Array(int record, const char* name, std::vector<uint16_t>& array) const;
    void readFloatArray(int record, const char* name, std::vector<float>& array) const;
    void readFloat3Array(int record, const char* name, std::vector<Ozra::float3>& array) const;
    void readFloat4Array(int record, const char* name, std::vector<Ozra::float4>& array) const;
    void readQuatArray(int record, const char* name, std::vector<Ozra::quat>& array) const;
    void readTriangles(int record, const char* name, std::vector<Triangle>& array) const;
    void readFloat3x3Array(int record, const char* name, std::vector<Ozra::float3x3>& array) const;
    void readMatrix3x4Array(int record, const char* name, std::vector<Ozra::float3x4>& array) const;
    void readMatrixArray(int record, const char* name, std::vector<Ozra::float3x4>& array) const;
    void readMaxMaterials(int record, const char* name, std::vector<MaxMaterial>& array) const;

    // Reading budget: what the readers hand out is counted against a multiple of the file size,
    // so a file that names the same data over and over cannot make its reader allocate without
    // end. A reader refused by the budget leaves its destination as if the field were absent.
    bool spend(std::size_t bytes) const;
    bool overBudget() const { return overBudget_; }

    // Records with more fields than this get a sorted name index; smaller ones are scanned.
    static constexpr uint32_t kIndexedFieldCount = 64;

private:
    bool parse(std::string_view fileName);
    void buildIndex();

    struct FreeImage {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    using Image = std::unique_ptr<uint8_t, FreeImage>;
    // An uninitialised image of size bytes; out of memory throws as new does.
    static Image allocateImage(std::size_t size);

    Image image_;                         // the whole file (malloc'd so it can grow by realloc)
    std::size_t imageSize_ = 0;
    std::vector<Field> fields_;           // every record's fields, record after record
    std::vector<uint32_t> recordStart_;   // first field of each record, then the field count
    std::vector<uint32_t> indexStart_;    // per record: its first entry in index_, or kNoIndex
    std::vector<std::pair<std::string_view, uint32_t>> index_;  // (name, field) sorted per record
    std::string error_;
    std::size_t budget_ = 0;
    mutable std::size_t spent_ = 0;
    mutable bool overBudget_ = false;
    bool headerNotice_ = true;
};

// One unsigned 32-bit little-endian value from a file (0 when it cannot be read).
uint32_t readU32(Ozra::IFile& file);
