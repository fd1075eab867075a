/*
 * Collects Bullet shapes, bodies and constraints with optional names, and turns them into a file
 * through Bullet's own serializer. Objects stay alive in the writer until it is destroyed, because
 * bodies point to shapes and constraints to bodies. Serializing replays the lists: names first,
 * then shapes, bodies and constraints.
 */
#include "tools/writers/physics_file_writer.h"

#include <LinearMath/btSerializer.h>

#include <algorithm>

namespace ozra_writers {

// A flag marks the first piece, not a test for empty output, so an empty first piece still gets
// its separator.
std::string physicsName(std::initializer_list<std::string_view> pieces)
{
    std::string out;
    bool first = true;
    for (std::string_view p : pieces) {
        if (!first) out += '\x1F';
        out += p;
        first = false;
    }
    return out;
}

// Users go before what they use: constraints refer to bodies, and bodies to shapes. Each object
// may be handed over only once, or it would be deleted twice.
PhysicsFileWriter::~PhysicsFileWriter()
{
    for (btTypedConstraint* c : constraints_) delete c;
    for (btRigidBody* b : bodies_) delete b;
    for (btCollisionShape* s : shapes_) delete s;
}

void PhysicsFileWriter::setName(const void* object, const char* name)
{
    // Null registers nothing, while an empty text is registered as a name.
    if (!name) return;
    names_.emplace_back(name);
    // The pointer stays valid because a deque does not move its elements when it grows at the end.
    registered_.push_back({object, names_.back().c_str()});
}

btRigidBody* PhysicsFileWriter::body(btCollisionShape* shape, float mass, const btTransform& at, const char* name)
{
    btVector3 inertia(0, 0, 0);
    // Mass 0 keeps zero inertia, which makes the body static.
    if (mass > 0) shape->calculateLocalInertia(mass, inertia);
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
    info.m_startWorldTransform = at;
    auto* b = new btRigidBody(info);
    bodies_.push_back(b);
    setName(b, name);
    return b;
}

std::vector<uint8_t> PhysicsFileWriter::bytes() const
{
    btDefaultSerializer serializer;
    btSerializer& base = serializer;
    // Names are registered before any object is written, since objects look theirs up while
    // serializing.
    for (const auto& [object, name] : registered_) serializer.registerNameForPointer(object, name);
    serializer.startSerialization();
    std::vector<const btCollisionShape*> written;
    for (btRigidBody* b : bodies_) {
        const btCollisionShape* s = b->getCollisionShape();
        // A shape already written (also as a compound's child) is written once.
        if (std::find(written.begin(), written.end(), s) != written.end() || base.findPointer(const_cast<btCollisionShape*>(s)))
            continue;
        written.push_back(s);
        s->serializeSingleShape(&serializer);
    }
    for (btRigidBody* b : bodies_) {
        btChunk* chunk = serializer.allocate(b->calculateSerializeBufferSize(), 1);
        const char* structType = b->serialize(chunk->m_oldPtr, &serializer);
        serializer.finalizeChunk(chunk, structType, BT_RIGIDBODY_CODE, b);
    }
    for (btTypedConstraint* c : constraints_) {
        btChunk* chunk = serializer.allocate(c->calculateSerializeBufferSize(), 1);
        const char* structType = c->serialize(chunk->m_oldPtr, &serializer);
        serializer.finalizeChunk(chunk, structType, BT_CONSTRAINT_CODE, c);
    }
    serializer.finishSerialization();
    const uint8_t* p = serializer.getBufferPointer();
    // Copied out because the serializer frees its buffer on return.
    return std::vector<uint8_t>(p, p + serializer.getCurrentBufferSize());
}

}  // namespace ozra_writers
