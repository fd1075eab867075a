/*
 * Fills a Model3DN from the records of a ModelFile3DN container. Constant tables pair field names
 * with members, and the member's type picks the reader at compile time; readList applies one table
 * to every record a scene list names. load reads the container and hands it to readRecords, whose
 * order matters: object lists come before nodes, because nodes may borrow matrices from an
 * object's record, and nodes come before bones, because a bone without a node appends one. Entry k
 * of a scene list becomes element k of the model's list, so positions stored in the file index the
 * model directly. validate runs last, over the finished lists.
 */
#include "engine/loader/model_3dn.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "engineslowlevel/corelib/common/log.h"

namespace {

using File = Model3DN::File;
using TextureMap = Model3DN::TextureMap;
using Material = Model3DN::Material;
using Clip = Model3DN::Clip;
using VertexBuffer = Model3DN::VertexBuffer;
using TriangleBuffer = Model3DN::TriangleBuffer;
using Mesh = Model3DN::Mesh;
using Bone = Model3DN::Bone;
using Camera = Model3DN::Camera;
using Light = Model3DN::Light;
using Node = Model3DN::Node;
using Helper = Model3DN::Helper;
using MaxMaterial = ModelFile3DN::MaxMaterial;
using Triangle = ModelFile3DN::Triangle;
using Ozra::float3;
using Ozra::float3x3;
using Ozra::float3x4;
using Ozra::float4;
using Ozra::quat;

// Formats a field name such as "uvw%i" with one index.
struct FieldName {
    // A longer name is cut to 47 characters and still terminated. With "uvw%i" and 3 the text is
    // "uvw3".
    char text[48];
    FieldName(const char* format, int index) { std::snprintf(text, sizeof text, format, index); }
    // The pointer leads into this object. Callers build it as a temporary inside a call, so it
    // holds only until that call returns and must not be stored.
    operator const char*() const { return text; }
};

// One field into a value of the model, chosen by the value's type.
void readField(const ModelFile3DN& c, int r, const char* n, int32_t& v) { c.readWords(r, n, v); }
// The overloads from here on are the whole choice of readers: a table entry for a member of a new
// type compiles only once an overload takes that type.
void readField(const ModelFile3DN& c, int r, const char* n, float& v) { c.readWords(r, n, v); }
void readField(const ModelFile3DN& c, int r, const char* n, std::string& v) { v = c.getString(r, n); }
void readField(const ModelFile3DN& c, int r, const char* n, float3x4& v) { c.readMatrix(r, n, v); }
void readField(const ModelFile3DN& c, int r, const char* n, std::vector<uint8_t>& v) { c.readBytesField(r, n, v); }
void readField(const ModelFile3DN& c, int r, const char* n, std::vector<int32_t>& v) { c.readI32Array(r, n, v); }
void readField(const ModelFile3DN& c, int r, const char* n, std::vector<uint16_t>& v) { c.readU16Array(r, n, v); }
void readField(const ModelFile3DN& c, int r, const char* n, std::vector<float>& v) { c.readFloatArray(r, n, v); }
void readField(const ModelFile3DN& c, int r, const char* n, std::vector<float3>& v) { c.readFloat3Array(r, n, v); }
void readField(const ModelFile3DN& c, int r, const char* n, std::vector<float4>& v) { c.readFloat4Array(r, n, v); }
void readField(const ModelFile3DN& c, int r, const char* n, std::vector<quat>& v) { c.readQuatArray(r, n, v); }
void readField(const ModelFile3DN& c, int r, const char* n, std::vector<float3x3>& v) { c.readFloat3x3Array(r, n, v); }
void readField(const ModelFile3DN& c, int r, const char* n, std::vector<Triangle>& v) { c.readTriangles(r, n, v); }
void readField(const ModelFile3DN& c, int r, const char* n, std::vector<MaxMaterial>& v)
{
    c.readMaxMaterials(r, n, v);
}
// A colour takes the whole floats the field has, up to three.
void readField(const ModelFile3DN& c, int r, const char* n, float3& v)
{
    // Starting from the present value keeps the components the field does not reach: a field of
    // two floats, 0.5 and 0.25, over {0, 0, 0} gives {0.5, 0.25, 0}.
    float color[3] = {v.x, v.y, v.z};
    c.readWords(r, n, color, 3);
    v = {color[0], color[1], color[2]};
}
// A fixed run of words.
template <std::size_t N>
void readField(const ModelFile3DN& c, int r, const char* n, int32_t (&v)[N])
{
    // N comes from the member's own declaration (384 for Material::texture_map), so the limit on
    // the words read follows the array if its size changes.
    c.readWords(r, n, v, N);
}
// Numbered fields ("uvw0".."uvw15"), one list each; name is the format.
template <class T, std::size_t N>
void readField(const ModelFile3DN& c, int r, const char* format, std::vector<T> (&v)[N])
{
    // The number of fields tried is the array size, not a count from the file: "data6[%d]" over
    // six lists asks for "data6[0]" to "data6[5]".
    for (int i = 0; i < int(N); ++i) readField(c, r, FieldName(format, i), v[i]);
}

// The container, and what the model's reading checks need: the scene lists, the counts of
// numbered fields and where their messages go.
struct RecordSource {
    // Held by reference, so the container must outlive this object; readRecords and readBones each
    // make one for the length of their own call.
    const ModelFile3DN& c;
    std::function<void(const char* text)> report;

    // The format is argument 2 for the attribute, because the hidden object pointer of a member
    // function counts as argument 1.
    [[gnu::format(printf, 2, 3)]] void message(const char* format, ...) const
    {
        // Longer messages are cut to 399 characters. The text lives on the stack, so report must
        // use or copy it before returning.
        char text[400];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        report(text);
    }

    // Record indices of one scene list. A list cannot name more objects than the file has
    // records (plus the placeholder entry), so a longer one is cut before lists are sized by it.
    std::vector<int32_t> sceneList(const char* name) const
    {
        // The limit is the record count plus one: with 10 records, a list of 5000 entries is cut
        // to 11. Callers size their object vectors by the result, so the cut has to happen here,
        // before any of them allocates.
        const int recordCount = c.recordCount();
        std::vector<int32_t> list;
        c.readI32Array(0, name, list);
        if (list.size() > std::size_t(recordCount) + 1) {
            message("3DN: list \"%s\" holds %zu entries for %d records; cut", name, list.size(), recordCount);
            list.resize(std::size_t(recordCount) + 1);
        }
        return list;
    }

    // A count of numbered fields ("triangle_ile", "pn_int.size()"): absent means 0, and it is
    // capped by the number of fields the record holds.
    int32_t fieldListCount(int record, const char* name) const
    {
        // Zero is what an absent field leaves behind, so such a list comes out empty without a
        // message.
        int32_t count = 0;
        c.readWords(record, name, count);
        // Each counted entry needs a field of its own, so the record's field count is an upper
        // bound: in a record of 12 fields a count of 4000 becomes 12, and -3 becomes 0.
        int limit = c.fieldCount(record);
        if (count < 0 || count > limit) {
            message("3DN: record %d: \"%s\" = %d is more than the record holds (%d fields); cut", record, name,
                    count, limit);
            count = std::clamp(count, 0, limit);
        }
        // The lists made for the count are paid for like data.
        if (!c.spend(std::size_t(count) * sizeof(std::string))) count = 0;
        // When the budget refuses the charge the count is 0 and the list stays empty. The charge
        // is one std::string per entry whatever the list holds, including the vectors of
        // triangleLists.
        return count;
    }
};

// How one field of a record kind is read: by the type of the member it fills, as a short-string
// image, as a counted list of numbered fields, or by a reader of its own.
template <class T>
struct FieldRule {
    const char* name;       // the field, or the format of numbered fields
    const char* countName;  // for counted lists: the field that holds the count
    // A plain function pointer lets the tables be constexpr. The rule is handed back to its own
    // reader because a lambda without captures cannot carry the field names.
    void (*read)(const RecordSource& in, int record, const FieldRule& rule, T& object);
};

// Declared but not defined, so a template argument that is not a pointer to member fails to
// compile.
template <class M>
struct MemberOf;
// Takes the class out of a pointer to member: &Clip::animName has the type std::string Clip::*,
// which gives Owner = Clip.
template <class T, class V>
struct MemberOf<V T::*> {
    using Owner = T;
};
// Lets field, stringImage and counted name their record type from the member alone, so a rule for
// a Mesh member cannot land in the Camera table.
template <auto Member>
using OwnerOf = typename MemberOf<decltype(Member)>::Owner;

// Makes a rule whose reader is the readField overload for the member's declared type. Changing
// that type in the header therefore changes how the field is read from the file.
template <auto Member>
constexpr FieldRule<OwnerOf<Member>> field(const char* name)
{
    using T = OwnerOf<Member>;
    // Member is a template argument, not a captured value, which is what allows the lambda to
    // convert to the function pointer in FieldRule.
    return {name, nullptr, [](const RecordSource& in, int r, const FieldRule<T>& rule, T& o) {
                readField(in.c, r, rule.name, o.*Member);
            }};
}

// For strings stored as a short-string image. The member is a std::string here too, so its type
// cannot tell the two forms apart; using field instead would read it through getString.
template <auto Member>
constexpr FieldRule<OwnerOf<Member>> stringImage(const char* name)
{
    using T = OwnerOf<Member>;
    return {name, nullptr, [](const RecordSource& in, int r, const FieldRule<T>& rule, T& o) {
                in.c.readStringImage(r, rule.name, o.*Member);
            }};
}

// The count name comes first here, while FieldRule stores the format first. With "pn_int.size()"
// equal to 3, the fields read are "pn_int 0" to "pn_int 2".
template <auto Member>
constexpr FieldRule<OwnerOf<Member>> counted(const char* countName, const char* format)
{
    using T = OwnerOf<Member>;
    return {format, countName, [](const RecordSource& in, int r, const FieldRule<T>& rule, T& o) {
                auto& list = o.*Member;
                // The list is sized before reading, so a numbered field that is missing still
                // keeps its place and later entries keep their positions.
                list.resize(std::size_t(in.fieldListCount(r, rule.countName)));
                for (std::size_t d = 0; d < list.size(); ++d) readField(in.c, r, FieldName(rule.name, int(d)), list[d]);
            }};
}

// Clip frames are 16-bit or 32-bit, as the size of "startFrame" tells; other sizes leave them.
void readClipFrames(const RecordSource& in, int r, const FieldRule<Clip>&, Clip& clip)
{
    // The size of "startFrame" decides for both fields; "endFrame" is read at the same width
    // without a look at its own size.
    uint32_t size = in.c.fieldSize(r, "startFrame");
    if (size == 2) {
        // The short form is signed, so the 16 bits 0xFFFF widen to frame -1, not 65535.
        int16_t start = 0, end = 0;
        in.c.copyField(r, "startFrame", &start, 2);
        in.c.copyField(r, "endFrame", &end, 2);
        clip.startFrame = start;
        clip.endFrame = end;
    } else if (size == 4) {
        in.c.readWords(r, "startFrame", clip.startFrame);
        in.c.readWords(r, "endFrame", clip.endFrame);
    }
}

// The fields of each record kind, in the order they are read (which decides what a file over
// its reading budget still gets).
constexpr FieldRule<File> kFileFields[] = {
    field<&File::file_name>("file_name"),
    field<&File::data>("data"),
    field<&File::data6>("data6[%d]"),
    field<&File::only_link>("only_link"),
};

constexpr FieldRule<TextureMap> kTextureMapFields[] = {
    field<&TextureMap::amt>("amt"),         field<&TextureMap::uoff>("uoff"),
    field<&TextureMap::voff>("voff"),       field<&TextureMap::uscl>("uscl"),
    field<&TextureMap::vscl>("vscl"),       field<&TextureMap::blur>("blur"),
    field<&TextureMap::bluroff>("bluroff"), field<&TextureMap::chanel>("chanel"),
    field<&TextureMap::umirror>("umirror"), field<&TextureMap::utille>("utille"),
    field<&TextureMap::vmirror>("vmirror"), field<&TextureMap::vtille>("vtille"),
    field<&TextureMap::name>("name"),       field<&TextureMap::file>("file"),
    field<&TextureMap::autogencube>("autogencube"),
};

// texture_map is one field holding a run of words, one per slot, unlike the numbered fields of the
// vertex buffer.
constexpr FieldRule<Material> kMaterialFields[] = {
    field<&Material::name>("name"),
    field<&Material::texture_map>("texture_map"),
    field<&Material::shader_file>("shader_file"),
    field<&Material::maxmat>("maxmat"),
};

// readClipFrames fills both frame members and names its fields itself, so "startFrame" in its rule
// only labels the entry.
constexpr FieldRule<Clip> kClipFields[] = {
    stringImage<&Clip::animName>("animName"),
    {"startFrame", nullptr, readClipFrames},
};

// The entries with %i fill arrays of 16 lists. A stream the record lacks still has its place, so
// the position in the array equals the number in the field name.
constexpr FieldRule<VertexBuffer> kVertexBufferFields[] = {
    field<&VertexBuffer::xyz>("xyz"),
    field<&VertexBuffer::normal>("normal"),
    field<&VertexBuffer::color>("color"),
    field<&VertexBuffer::uvw>("uvw%i"),
    field<&VertexBuffer::illumination>("illumination"),
    field<&VertexBuffer::alpha>("alpha"),
    field<&VertexBuffer::weight>("weight%i"),
    field<&VertexBuffer::bone>("bone%i"),
};

// "triangle_ile" holds the number of triangle lists: 2 means "triangle0" and "triangle1" are read.
// material runs parallel to these lists.
constexpr FieldRule<TriangleBuffer> kTriangleBufferFields[] = {
    field<&TriangleBuffer::color>("color"),
    field<&TriangleBuffer::vertexbuffer>("vertexbuffer"),
    counted<&TriangleBuffer::triangleLists>("triangle_ile", "triangle%d"),
    field<&TriangleBuffer::material>("material"),
};

constexpr FieldRule<Mesh> kMeshFields[] = {
    field<&Mesh::node>("node"),           field<&Mesh::inv0_matrix>("inv0_matrix"),
    field<&Mesh::is_skined>("is_skined"), field<&Mesh::is_moving>("is_moving"),
    field<&Mesh::visibility>("visibility"), field<&Mesh::trianglebuffer>("trianglebuffer"),
};

// node, like the other references in these tables, is stored just as the file gives it; it is only
// brought into range later, by validate.
constexpr FieldRule<Camera> kCameraFields[] = {
    field<&Camera::node>("node"),
    field<&Camera::fov_deg>("fov_deg"),
    field<&Camera::near_clip>("near_clip"),
    field<&Camera::far_clip>("far_clip"),
};

constexpr FieldRule<Light> kLightFields[] = {
    field<&Light::node>("node"),
    field<&Light::is_omni>("is_omni"),
    field<&Light::is_direct>("is_direct"),
    field<&Light::is_spot>("is_spot"),
    field<&Light::type>("type"),
    field<&Light::texture>("texture"),
    field<&Light::shadows>("shadows"),
    field<&Light::on>("on"),
    field<&Light::decay_start_stop>("decay_start_stop"),
    field<&Light::decay_inv>("decay_inv"),
    field<&Light::decay_inv_sqrt>("decay_inv_sqrt"),
    field<&Light::aspect>("aspect"),
    field<&Light::AtmosColAmt>("AtmosColAmt"),
    field<&Light::AtmosOpacity>("AtmosOpacity"),
    field<&Light::Contrast>("Contrast"),
    field<&Light::DiffuseSoft>("DiffuseSoft"),
    field<&Light::spot_circle>("spot_circle"),
    field<&Light::spot_rectangle>("spot_rectangle"),
    field<&Light::affect_difuse>("affect_difuse"),
    field<&Light::affect_specular>("affect_specular"),
    field<&Light::affect_ambient>("affect_ambient"),
    field<&Light::LightAffectsShadow>("LightAffectsShadow"),
    field<&Light::AtmosShadows>("AtmosShadows"),
    field<&Light::ShadowType>("ShadowType"),
    field<&Light::Overshoot>("Overshoot"),
    field<&Light::ConeDisplay>("ConeDisplay"),
    field<&Light::angle_small>("angle_small"),
    field<&Light::angle_big>("angle_big"),
    field<&Light::near_atten_start>("near_atten_start"),
    field<&Light::near_atten_end>("near_atten_end"),
    field<&Light::far_atten_start>("far_atten_start"),
    field<&Light::far_atten_end>("far_atten_end"),
    field<&Light::decay_start>("decay_start"),
    field<&Light::excluded>("excluded"),
    field<&Light::color>("color"),
    field<&Light::color_shadow>("color_shadow"),
    field<&Light::multiply>("multiply"),
};

// A node's fields before its matrices (readNodeMatrices) and its keys after them.
constexpr FieldRule<Node> kNodeFields[] = {
    field<&Node::name>("name"),
    field<&Node::type>("type"),
    field<&Node::xref_file_name>("xref_file_name"),
    field<&Node::user_text>("user_text"),
    field<&Node::parent>("parent"),
    field<&Node::layer_number>("layer_number"),
    field<&Node::is_xref>("is_xref"),
    field<&Node::is_hide>("is_hide"),
    field<&Node::is_frozen>("is_frozen"),
    field<&Node::is_renderable>("is_renderable"),
    field<&Node::is_group>("is_group"),
    field<&Node::mesh>("mesh"),
    field<&Node::bone>("bone"),
    field<&Node::camera>("camera"),
    field<&Node::light>("light"),
    field<&Node::helper>("helper"),
    field<&Node::wire_color>("wire_color"),
    field<&Node::image_multiplier>("image_multiplier"),
};

// Kept apart from kNodeFields so that matrices are read, and charged to the budget, ahead of the
// keys. Whether trans is filled later decides if the node may borrow matrices.
constexpr FieldRule<Node> kNodeKeyFields[] = {
    field<&Node::trans>("trans"), field<&Node::scale>("scale"), field<&Node::rot>("rot"),
    field<&Node::tfrom>("tfrom"), field<&Node::sfrom>("sfrom"), field<&Node::rfrom>("rfrom"),
};

constexpr FieldRule<Bone> kBoneFields[] = {
    field<&Bone::node>("node"),
    field<&Bone::inv0_matrix>("inv0_matrix"),
};

// Number values sit in one array field per kind, but strings take one field each, so p_string
// needs a count of its own besides that of its names.
constexpr FieldRule<Helper> kHelperFields[] = {
    field<&Helper::node>("node"),
    stringImage<&Helper::type>("type"),
    counted<&Helper::pn_node>("pn_node.size()", "pn_node %d"),
    field<&Helper::p_node>("p_node"),
    counted<&Helper::pn_int>("pn_int.size()", "pn_int %d"),
    field<&Helper::p_int>("p_int"),
    counted<&Helper::pn_float>("pn_float.size()", "pn_float %d"),
    field<&Helper::p_float>("p_float"),
    counted<&Helper::pn_string>("pn_string.size()", "pn_string %d"),
    counted<&Helper::p_string>("p_string.size()", "p_string %d"),
    counted<&Helper::pn_float3>("pn_float3.size()", "pn_float3 %d"),
    field<&Helper::p_float3>("p_float3"),
    counted<&Helper::pn_float4>("pn_float4.size()", "pn_float4 %d"),
    field<&Helper::p_float4>("p_float4"),
    counted<&Helper::pn_float3x3>("pn_float3x3.size()", "pn_float3x3 %d"),
    field<&Helper::p_float3x3>("p_float3x3"),
};

// Rules run in table order, so moving a table line changes which fields are reached before the
// budget runs out.
template <class T, std::size_t N>
void readFields(const RecordSource& in, int record, const FieldRule<T> (&table)[N], T& object)
{
    for (const FieldRule<T>& rule : table) rule.read(in, record, rule, object);
}

// Every record of a scene list into one object each; gives the list's record indices.
template <class T, std::size_t N>
std::vector<int32_t> readList(const RecordSource& in, const char* listName, const FieldRule<T> (&table)[N],
                              std::vector<T>& objects)
{
    // Entry 0 is read like the others, which keeps positions aligned. A record named twice is read
    // twice, into two separate objects, and pays for its data both times.
    std::vector<int32_t> records = in.sceneList(listName);
    objects.resize(records.size());
    for (std::size_t k = 0; k < records.size(); ++k) readFields(in, records[k], table, objects[k]);
    return records;
}

}  // namespace

// Formats into a fixed buffer, cutting at 399 characters, and passes the text to onMessage or,
// when no handler is set, to the log.
void Model3DN::message(const char* format, ...)
{
    char text[400];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The handler receives a pointer into this stack buffer and must copy the text to keep it. The
    // log gets it through "%s", so percent signs inside file names are not taken as formats.
    if (onMessage)
        onMessage(text);
    else
        Ozra::logPrintf(Ozra::programLog(), "%s", text);
}

// Call it on an empty model, as readRecords fills lists without clearing them first. True means
// the container was read; repairs and data skipped for the budget are reported but do not make it
// false.
bool Model3DN::load(Ozra::IFile& file)
{
    ModelFile3DN container;
    // Covers both the container and the model, since either can run out of memory on a large file.
    // Other exceptions pass through to the caller.
    try {
        if (!container.read(file)) {
            message("%s", container.error().c_str());
            return false;
        }
        readRecords(container);
    } catch (const std::bad_alloc&) {
        // Out of memory: the model is emptied and the failure reported, not thrown on.
        auto handler = std::move(onMessage);
        *this = Model3DN();
        // The reset replaced onMessage with an empty function, so the saved handler goes back
        // before the message; otherwise the report would go to the log instead of the caller's
        // handler.
        onMessage = std::move(handler);
        message("3DN: out of memory reading \"%s\"", file.name().c_str());
        return false;
    }
    return true;
}

void Model3DN::readRecords(const ModelFile3DN& c)
{
    // The text arrives already formatted, so it passes through "%s" and is not formatted a second
    // time.
    const RecordSource in{c, [this](const char* text) { message("%s", text); }};

    // 1. Scene values.
    c.readWords(0, "Frames", frames);
    c.readWords(0, "Fps", fps);
    comments = c.getString(0, "comments");

    // 2. Files, texture maps, materials, clips, vertex and triangle buffers, meshes, cameras, lights.
    readList(in, "file", kFileFields, files);
    readList(in, "texture_map", kTextureMapFields, textureMaps);
    readList(in, "material", kMaterialFields, materials);
    readList(in, "animation_property", kClipFields, clips);
    readList(in, "vertexbuffer", kVertexBufferFields, vertexBuffers);
    readList(in, "trianglebuffer", kTriangleBufferFields, triangleBuffers);
    // The record indices of meshes, cameras and lights are kept because step 4 returns to these
    // records for their "matrix" field, which the tables do not read.
    const std::vector<int32_t> meshRecords = readList(in, "mesh", kMeshFields, meshes);
    const std::vector<int32_t> cameraRecords = readList(in, "camera", kCameraFields, cameras);
    const std::vector<int32_t> lightRecords = readList(in, "light", kLightFields, lights);

    // 3. Nodes.
    const std::vector<int32_t> boneRecords = in.sceneList("bone");
    // The bone list is fetched ahead of the bones themselves: step 4 needs its record indices,
    // while readBones needs the finished nodes.
    const std::vector<int32_t> nodeRecords = in.sceneList("node");
    nodes.resize(nodeRecords.size());
    for (std::size_t k = 0; k < nodeRecords.size(); ++k) {
        readFields(in, nodeRecords[k], kNodeFields, nodes[k]);
        // Must follow kNodeFields, because it copies the parent read there into matrixParent.
        readNodeMatrices(c, nodeRecords, int(k));
        readFields(in, nodeRecords[k], kNodeKeyFields, nodes[k]);
    }

    // 4. Nodes without keys or matrices of their own take the "matrix" frames of their object.
    auto objectRecord = [](const std::vector<int32_t>& records, int32_t index) {
        // Position 0 stands for no object, and one past the end gives -1 as well. In a list of 5
        // entries only 1 to 4 lead to a record.
        return index > 0 && std::size_t(index) < records.size() ? records[index] : -1;
    };
    // Starts at 1: the root does not borrow matrices.
    for (std::size_t k = 1; k < nodes.size(); ++k) {
        Node& n = nodes[k];
        if (!n.trans.empty() || !n.matrices.empty()) continue;
        // The first reference that is not 0 decides, in the order mesh, bone, camera, light. If it
        // lies outside its list the result is -1, and the later kinds are not tried.
        int r = n.mesh ? objectRecord(meshRecords, n.mesh)
                : n.bone ? objectRecord(boneRecords, n.bone)
                : n.camera ? objectRecord(cameraRecords, n.camera)
                : n.light ? objectRecord(lightRecords, n.light)
                : -1;
        if (r >= 0) c.readMatrixArray(r, "matrix", n.matrices);
    }

    // 5. Children; a parent outside the list is repaired by validate.
    for (std::size_t k = 1; k < nodes.size(); ++k) {
        // The root is skipped, so it is not listed as its own child. This pass has to run before
        // readBones: generated nodes have parent 0 and are put under the root there, so a later
        // pass would list them twice.
        int32_t p = nodes[k].parent;
        if (p >= 0 && std::size_t(p) < nodes.size()) nodes[p].children.push_back(int32_t(k));
    }

    // 6. Bones; 7. helpers: every listed record is read.
    readBones(c, boneRecords);
    readList(in, "helper", kHelperFields, helpers);

    // 8. Layers.
    const std::vector<int32_t> layerRecords = in.sceneList("layer");
    // A layer keeps nothing but its name, at its position in the scene list, where a node's
    // layer_number can refer to it.
    layers.resize(layerRecords.size());
    for (std::size_t k = 0; k < layerRecords.size(); ++k) layers[k] = c.getString(layerRecords[k], "name");

    // Asked once after all lists are read, so running out of budget gives one message here however
    // many fields were skipped.
    if (c.overBudget())
        message("3DN: the file names the same data far more often than it holds it; some of it was not read");
    // Has to come last: readBones may have added nodes, and references can only be checked against
    // lists of final length.
    validate();
}

// Runs after the nodes and their children are in place, since it checks bones against the node
// list and extends both.
void Model3DN::readBones(const ModelFile3DN& c, const std::vector<int32_t>& boneRecords)
{
    const RecordSource in{c, [this](const char* text) { message("%s", text); }};
    bones.resize(boneRecords.size());
    for (std::size_t j = 0; j < boneRecords.size(); ++j) {
        int r = boneRecords[j];
        Bone& b = bones[j];
        readFields(in, r, kBoneFields, b);
        // Entry 0 is the placeholder: its fields are read, but it is not given a node.
        if (j == 0) continue;
        // An out-of-range node is set to 0 and so joins the bones that have none: node 40 among 12
        // nodes is reported, then replaced by a generated node.
        if (b.node < 0 || std::size_t(b.node) >= nodes.size()) {
            message("3DN: bone %zu names node %d of %zu; given a node of its own", j, b.node, nodes.size());
            b.node = 0;
        }
        // A position of 0 means the bone has no node yet. With an empty node list there is no root
        // to attach to, so the bone keeps 0.
        if (b.node != 0 || nodes.empty()) continue;
        // parent keeps its default of 0, which agrees with the entry added to the root's children
        // below. The bone and the node end up naming each other.
        Node generated;
        generated.name = c.getString(r, "name");
        generated.type = "BONE NODE";
        generated.bone = int32_t(j);
        c.readMatrixArray(r, "matrix", generated.matrices);
        // The size before the push is the new node's position: with 12 nodes it becomes 12.
        // Positions are used throughout because push_back may move the nodes and leave references
        // to them dangling.
        b.node = int32_t(nodes.size());
        nodes[0].children.push_back(b.node);
        nodes.push_back(std::move(generated));
    }
}

// Tries three sources in order: keyed relative matrices in "rmatrix4x3", then "matrix4x3", then
// "matrix". The first that yields matrices wins, and only the keyed form sets matrixKeys and
// matrixParent.
void Model3DN::readNodeMatrices(const ModelFile3DN& c, const std::vector<int32_t>& nodeRecords, int node)
{
    Node& n = nodes[node];
    // A node that already has matrices is left as it is.
    if (!n.matrices.empty()) return;
    int r = nodeRecords[node];
    std::vector<uint16_t> runs;
    c.readMatrix3x4Array(r, "rmatrix4x3", n.matrices);
    c.readU16Array(r, "rmatrix4x3_index", runs);
    if (!n.matrices.empty()) {
        // Keyed relative matrices: key frames are 0 and the running sums of the run lengths.
        n.matrixParent = n.parent;
        // Runs of 5 and 3 give the keys 0, 5 and 8, one more key than there are runs. With fewer
        // than two runs the only key is 0.
        n.matrixKeys.assign(1, 0);
        if (runs.size() >= 2) {
            // The sum is kept in 16 bits like the keys, so it wraps past 65535.
            uint16_t sum = 0;
            for (uint16_t d : runs) n.matrixKeys.push_back(sum = uint16_t(sum + d));
        }
        return;
    }
    // matrixParent and matrixKeys keep their defaults on this path, which tells these matrices
    // apart from the keyed relative ones.
    c.readMatrix3x4Array(r, "matrix4x3", n.matrices);
    if (n.matrices.empty()) c.readMatrixArray(r, "matrix", n.matrices);
}
