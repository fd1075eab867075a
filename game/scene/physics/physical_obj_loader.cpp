/*
 * Loads a model together with the physics file beside it and turns the file's bodies and
 * constraints into templates tied to the model's nodes. load gathers the model, the physics bytes
 * and an optional pose model; bindPhysics then checks the bytes, imports them, tags the shapes and
 * describes the bodies, and last the constraints, which need the body indices. The Bullet objects
 * belong to the importer, while the descriptions and tags are freed in the destructor. A missing
 * or refused physics file leaves the model without physics.
 */
#include "game/scene/physics/physical_obj_loader.h"

#include <btBulletDynamicsCommon.h>
#include <BulletFileLoader/btBulletFile.h>

#include <cstdio>
#include <cstdlib>
#include <unordered_set>

#include "engine/core/files/data_files.h"
#include "engine/core/maths/physics_convert.h"
#include "engine/core/scripting/print_tags.h"
#include "game/scene/physics/physics_file_check.h"
#include "game/scene/physics/physics_names.h"
#include "game/scene/physics/physics_shape_tag.h"

using Ozra::float3x4;

namespace {

// Whether the importer made a shape of this record (an axis outside 0..2 makes none).
bool importerMade(const btCollisionShapeData* d)
{
    // A negative axis becomes a huge unsigned number (-1 gives 4294967295), so one comparison with
    // 2 covers both ends.
    switch (d->m_shapeType) {
    case CAPSULE_SHAPE_PROXYTYPE:
        return unsigned(reinterpret_cast<const btCapsuleShapeData*>(d)->m_upAxis) <= 2;
    case CYLINDER_SHAPE_PROXYTYPE:
        return unsigned(reinterpret_cast<const btCylinderShapeData*>(d)->m_upAxis) <= 2;
    case CONE_SHAPE_PROXYTYPE:
        return unsigned(reinterpret_cast<const btConeShapeData*>(d)->m_upIndex) <= 2;
    default:
        return physicsLoaderMakesShape(d->m_shapeType);
    }
}

}  // namespace

bool PhysicsFileImporter::loadChecked(std::vector<uint8_t>& bytes)
{
    // The library's file copies the bytes and is parsed by the load.
    bParse::btBulletFile file(reinterpret_cast<char*>(bytes.data()), int(bytes.size()));
    if (!loadFileFromMemory(&file)) return false;
    // Name each made compound's children from the file's records; children of types the
    // importer skips are not in the made compound.
    for (int i = 0; i < m_shapeMap.size(); ++i) {
        btCollisionShape* const* made = m_shapeMap.getAtIndex(i);
        if (!made || !*made || (*made)->getShapeType() != COMPOUND_SHAPE_PROXYTYPE) continue;
        auto* compound = static_cast<btCompoundShape*>(*made);
        // The map's key is the address of the file's record, which lives in the local file object,
        // so names must be copied out before this function returns.
        const auto* record = static_cast<const btCompoundShapeData*>(m_shapeMap.getKeyAtIndex(i).getPointer());
        int next = 0;
        // Two cursors: c walks the records, next the made children. Records box, skipped type,
        // sphere give two made children: the box pairs with 0, the second record moves only c, and
        // the sphere pairs with 1. An unnamed child still moves next.
        for (int c = 0; c < record->m_numChildShapes && next < compound->getNumChildShapes(); ++c) {
            const btCollisionShapeData* child = record->m_childShapePtr[c].m_childShape;
            if (!importerMade(child)) continue;
            if (child->m_name) childNames_[compound->getChildShape(next)] = child->m_name;
            ++next;
        }
    }
    return true;
}

const char* PhysicsFileImporter::childName(const btCollisionShape* child) const
{
    auto it = childNames_.find(child);
    return it == childNames_.end() ? nullptr : it->second.c_str();
}

PhysicalObjLoader::PhysicalObjLoader(Ozra_render::ITextureMap* resources) : ObjectLoader(resources) {}

PhysicalObjLoader::~PhysicalObjLoader()
{
    // Deletes the descriptions only: the body and constraint in them are plain pointers to objects
    // the importer made, which deleteAllData frees below.
    for (RigidBodyDesc* d : bodies) delete d;
    for (ConstraintDesc* d : constraints) delete d;
    // Each tag once, however many shapes share it.
    for (PhysicsShapeTag* t : tags_) delete t;
    importer.deleteAllData();
}

namespace {

// The model's first node of that name in file order (several nodes may share a name; the
// sorted lookup would land on any of them).
const Ozra::RenderScene::ObjectLoader::Node* firstNodeNamed(const Ozra::RenderScene::ObjectLoader& model,
                                                            const std::string& name)
{
    for (const Ozra::RenderScene::ObjectLoader::Node* n : model.nodes)
        if (n && n->name == name) return n;
    return nullptr;
}

bool readWhole(Ozra::IFile* file, std::vector<uint8_t>& out)
{
    // The 1 GiB limit keeps the size within the 32-bit count given to read and the int given to
    // the library in loadChecked. An empty file passes here and fails the header check.
    const uint64_t size = file->size();
    if (size > (uint64_t(1) << 30)) return false;
    out.resize(size_t(size));
    file->seek(0);
    return size == 0 || file->read(out.data(), uint32_t(size)) == size;
}

}  // namespace

void PhysicalObjLoader::load(const std::string& path, bool loadMaterials)
{
    modelPath = path;
    if (Ozra::DataFile model = Ozra::dataFiles().open(path)) ObjectLoader::load(model.file.get(), loadMaterials);
    // The physics file is the model's path with its extension replaced; a path without one adds it.
    const size_t dot = path.find_last_of('.'), slash = path.find_last_of("/\\");
    // A dot counts only after the last slash: "a/b.3dn" gives "a/b", while "a/b.c/d" has its last
    // dot at 3 and its last slash at 5 and stays whole.
    const std::string base = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot)
                                                                                                     : path;
    Ozra::DataFile physicsFile = Ozra::dataFiles().open(base + ".bullet");
    if (!physicsFile) {
        // A type without a physics file is a type without physics; said only when load errors are asked for.
        if (Ozra::isPrintfTagEnabled("load_errors")) {
            std::fprintf(stderr, "%s.bullet: no physics file; the type %s has no physics\n", base.c_str(), path.c_str());
            std::fflush(stderr);
        }
        return;
    }
    std::vector<uint8_t> physics;
    if (!readWhole(physicsFile.file.get(), physics)) {
      std::fprintf(stderr,
                   "%s.bullet: not a physics file (it does not read whole)\n",
                   base.c_str());
      return;
    }
    physicsFile = {};
    // Declared before the pose model so that it is destroyed after it: the pose model is given
    // this pointer as its texture map.
    std::unique_ptr<DummyResourceManager> dummy;
    std::unique_ptr<Ozra::RenderScene::ObjectLoader> pose;
    // The model itself when it is the pose file: one that failed above is not read (and said) twice.
    const bool poseFailed = base + ".3dn" == path && nodes.empty();
    if (Ozra::DataFile poseFile = poseFailed ? Ozra::DataFile{} : Ozra::dataFiles().open(base + ".3dn")) {
        dummy = std::make_unique<DummyResourceManager>();
        pose = std::make_unique<Ozra::RenderScene::ObjectLoader>(dummy.get());
        pose->load(poseFile.file.get(), false);
    }
    bindPhysics(physics, pose.get(), base + ".bullet");
}

void PhysicalObjLoader::bindPhysics(std::vector<uint8_t>& physics, Ozra::RenderScene::ObjectLoader* pose, const std::string& path)
{
    std::string reason;
    if (!checkPhysicsFile(physics, reason)) {
      std::fprintf(stderr, "%s: not a physics file (%s)\n", path.c_str(),
                   reason.c_str());
      return;
    }
    // Must follow the check, which may rewrite bytes in place; the importer has to read the
    // rewritten buffer.
    if (!importer.loadChecked(physics)) {
      std::fprintf(stderr, "%s: not a physics file (the importer refused it)\n",
                   path.c_str());
      return;
    }

    // Of nodes sharing a name the last one wins. The stored index is used below as a position in
    // nodes, so the two must agree.
    std::unordered_map<std::string, int32_t> nodeIndex;
    for (const Node* n : nodes)
        if (n) nodeIndex[n->name] = n->index;
    std::unordered_map<const btRigidBody*, int32_t> bodyIndex;
    std::unordered_set<const btCollisionShape*> tagged;
    // Makes a tag, hangs it on the shape and records it in tags_ for the destructor. A null name
    // becomes an empty one.
    auto tag = [&](btCollisionShape* shape, const char* name) {
        auto* t = new PhysicsShapeTag(name ? name : "");
        tags_.push_back(t);
        shape->setUserPointer(t);
        return t;
    };

    for (int i = 0; i < importer.getNumRigidBodies(); ++i) {
        auto* body = btRigidBody::upcast(importer.getRigidBodyByIndex(i));
        if (!body) continue;
        // A shape shared by several bodies is tagged once.
        btCollisionShape* shape = body->getCollisionShape();
        if (shape && tagged.insert(shape).second) {
            if (shape->getShapeType() == COMPOUND_SHAPE_PROXYTYPE) {
                auto* compound = static_cast<btCompoundShape*>(shape);
                PhysicsShapeTag* first = nullptr;
                for (int c = 0; c < compound->getNumChildShapes(); ++c) {
                    btCollisionShape* child = compound->getChildShape(c);
                    PhysicsShapeTag* t = tag(child, importer.childName(child));
                    if (!first) first = t;
                }
                // An empty compound has no first child: it gets a default tag.
                if (first)
                    compound->setUserPointer(first);
                else
                    tag(compound, nullptr);
            } else {
                tag(shape, importer.getNameForPointer(shape));
            }
        }

        auto desc = std::make_unique<RigidBodyDesc>();
        desc->body = body;
        // Holds the body's start transform first, and its inverse only after the in-place
        // inversion below.
        float3x4 inverseStart;
        Ozra::float3x4FromBtTransform(body->getWorldTransform(), inverseStart);
        float3x4::inverse(inverseStart);
        const char* bodyName = importer.getNameForPointer(body);
        // The last piece is the mass, the ones before it are node names: pieces hull, door, 12.5
        // give mass 12.5 and two nodes to look up. The split must return at least one piece, even
        // for an empty name.
        std::vector<std::string> pieces = splitPhysicsName(bodyName ? bodyName : "");
        desc->mass = float(std::atof(pieces.back().c_str()));
        pieces.pop_back();
        for (const std::string& piece : pieces) {
            auto found = nodeIndex.find(piece);
            if (found == nodeIndex.end()) continue;
            const Node* node = nodes[size_t(found->second)];
            // The pose model changes only where the node is placed; the stored index still refers
            // to this model. A name the pose lacks keeps the model's own placement.
            if (pose) {
                const Node* posed = firstNodeNamed(*pose, piece);
                if (posed) node = posed;
            }
            float3x4 at;
            node->worldTransformAt(at, 0.0f);
            NodeBinding binding;
            // Takes the body's start out of the node's placement: with plain shifts along x, a
            // body at 10 and a node at 12 give 2 here and -2 for the inverse.
            float3x4::multiply(binding.bodyToNode, inverseStart, at);
            binding.nodeToBody = binding.bodyToNode;
            float3x4::inverse(binding.nodeToBody);
            binding.nodeIndex = found->second;
            desc->nodes.push_back(binding);
        }
        // A body that drives no node is left out. It stays in the importer but gets no index, so
        // constraints on it are skipped below.
        if (desc->nodes.empty()) continue;
        bodyIndex[body] = int32_t(bodies.size());
        bodies.push_back(desc.release());
    }

    btRigidBody* fixed = &btTypedConstraint::getFixedBody();
    // Either of two fixed bodies can stand on a constraint's empty side, the library's own or the
    // importer's; one not recognised here would look like a dropped body and lose the constraint.
    auto isFixed = [&](const btRigidBody* b) { return b == fixed || b == PhysicsFileImporter::importerFixedBody(); };
    for (int i = 0; i < importer.getNumConstraints(); ++i) {
        btTypedConstraint* c = importer.getConstraintByIndex(i);
        const btRigidBody* a = &c->getRigidBodyA();
        const btRigidBody* b = &c->getRigidBodyB();
        auto ia = bodyIndex.find(a), ib = bodyIndex.find(b);
        const bool aRetained = ia != bodyIndex.end(), bRetained = ib != bodyIndex.end();
        if ((!aRetained && !isFixed(a)) || (!bRetained && !isFixed(b))) continue;
        // Fixed on both sides binds to no body of the type.
        if (!aRetained && !bRetained) continue;
        auto desc = std::make_unique<ConstraintDesc>();
        desc->constraint = c;
        // bodyIndex gets a retained body in both branches. With A fixed it holds B's index, so it
        // does not tell which side of the constraint that body is on.
        if (aRetained) {
            desc->bodyIndex = ia->second;
            desc->otherIndex = bRetained ? ib->second : -1;
        } else {
            desc->bodyIndex = ib->second;
            desc->otherIndex = -1;
        }
        if (const char* name = importer.getNameForPointer(c)) {
            const std::vector<std::string> p = splitPhysicsName(name);
            // The number of pieces chooses the layout: five start with a name, four are the same
            // without it, and two are impulse and time alone, which also turn damping on. Pieces
            // 0.5 and 2 give impulse 0.5 and time 2. Another count keeps the defaults.
            if (p.size() == 5) {
                desc->name = p[0];
                desc->damped = parseBool(p[1]);
                desc->dampingImpulse = float(std::atof(p[2].c_str()));
                desc->dampingTime = float(std::atof(p[3].c_str()));
                desc->breakable = parseBool(p[4]);
            } else if (p.size() == 4) {
                desc->damped = parseBool(p[0]);
                desc->dampingImpulse = float(std::atof(p[1].c_str()));
                desc->dampingTime = float(std::atof(p[2].c_str()));
                desc->breakable = parseBool(p[3]);
            } else if (p.size() == 2) {
                desc->damped = true;
                desc->dampingImpulse = float(std::atof(p[0].c_str()));
                desc->dampingTime = float(std::atof(p[1].c_str()));
            }
        }
        constraints.push_back(desc.release());
    }
}
