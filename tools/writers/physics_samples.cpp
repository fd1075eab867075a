#include "tools/writers/physics_samples.h"

#include <functional>
#include <utility>

#include "tools/writers/physics_file_writer.h"

namespace ozra_writers {

namespace {

using Fill = std::function<void(PhysicsFileWriter&)>;

btBoxShape* unitBox() { return new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)); }

// Bodies "hinge"+"door" (12.5), "frame" (static) and "ghost" (3, no such node); constraints
// between door and frame with the three constraint name forms, and one to the ghost; the
// shapes carry the four shape name forms.
void edgeCases(PhysicsFileWriter& w)
{
    const std::string doorShape = physicsName({"0.5", "x", "metal"});
    const std::string frameShape = physicsName({"0.5", "x"});
    auto* door = w.body(w.shape(unitBox(), doorShape.c_str()), 12.5f, physicsAt(0, 0, 1),
                        physicsName({"hinge", "door", "12.5"}).c_str());
    auto* frame = w.body(w.shape(unitBox(), frameShape.c_str()), 0, physicsAt(1, 0, 1), physicsName({"frame", "0"}).c_str());
    auto* ghost = w.body(w.shape(unitBox(), "metal"), 3, physicsAt(2, 0, 1), physicsName({"ghost", "3"}).c_str());
    w.body(w.shape(unitBox()), 1, physicsAt(3, 0, 1), physicsName({"frame", "1"}).c_str());
    const btTransform a = physicsAt(0.5f, 0, 0), b = physicsAt(-0.5f, 0, 0);
    w.constraint(new btHingeConstraint(*door, *frame, a, b), physicsName({"lock", "true", "5", "2", "false"}).c_str());
    w.constraint(new btHingeConstraint(*door, *frame, a, b), physicsName({"0", "5", "2", "1"}).c_str());
    w.constraint(new btHingeConstraint(*door, *frame, a, b), physicsName({"5", "2"}).c_str());
    w.constraint(new btHingeConstraint(*ghost, *door, a, b), "ghostly");
    w.constraint(new btHingeConstraint(*door, *frame, a, b));
}

// A compound of three named boxes along x driving "body".
void compound(PhysicsFileWriter& w)
{
    auto* c = w.shape(new btCompoundShape(), "compound");
    const char* names[3] = {"0.1\x1Fx\x1Fwood", "0.2\x1Fx\x1Fstone", "0.3\x1Fx\x1Fglass"};
    for (int i = 0; i < 3; ++i) c->addChildShape(physicsAt(float(i) * 2.0f, 0, 0), w.shape(unitBox(), names[i]));
    w.body(c, 4, physicsAt(0, 0, 0), physicsName({"body", "4"}).c_str());
}

// One named shape for the bodies of "left" and "right".
void shared(PhysicsFileWriter& w)
{
    auto* s = w.shape(unitBox(), "0.4\x1Fx\x1Fmetal");
    w.body(s, 1, physicsAt(-1, 0, 0), physicsName({"left", "1"}).c_str());
    w.body(s, 1, physicsAt(1, 0, 0), physicsName({"right", "1"}).c_str());
}

// Constraints of "arm" to the fixed body: as body B, as body A, and on both sides.
void fixedBodies(PhysicsFileWriter& w)
{
    auto* arm = w.body(w.shape(unitBox()), 2, physicsAt(0, 0, 2), physicsName({"arm", "2"}).c_str());
    btRigidBody& fixed = btTypedConstraint::getFixedBody();
    w.constraint(new btHingeConstraint(*arm, physicsAt(0, 0, 1)),
                 "toFixedB");
    w.constraint(new btHingeConstraint(fixed, *arm, physicsAt(0, 0, 3), physicsAt(0, 0, 1)), "fromFixedA");
    w.constraint(new btHingeConstraint(fixed, fixed, physicsAt(0, 0, 0), physicsAt(0, 0, 0)), "bothFixed");
}

// "upper", "lower" and "hand": a hinge, a cone twist and a 6-DOF joint, and a 6-DOF joint of
// the hand to the fixed body.
void joints(PhysicsFileWriter& w)
{
    auto* upper = w.body(w.shape(new btCapsuleShapeZ(0.2f, 1.0f)), 3, physicsAt(0, 0, 3), physicsName({"upper", "3"}).c_str());
    auto* lower = w.body(w.shape(new btCapsuleShapeZ(0.2f, 1.0f)), 2, physicsAt(0, 0, 2), physicsName({"lower", "2"}).c_str());
    auto* hand = w.body(w.shape(new btSphereShape(0.3f)), 1, physicsAt(0, 0, 1), physicsName({"hand", "1"}).c_str());
    auto* hinge = w.constraint(new btHingeConstraint(*upper, *lower, physicsAt(0, 0, -0.5f), physicsAt(0, 0, 0.5f)),
                               physicsName({"elbow", "true", "6", "2", "false"}).c_str());
    hinge->setLimit(-1.0f, 1.5f);
    auto* cone = w.constraint(new btConeTwistConstraint(*lower, *hand, physicsAt(0, 0, -0.5f), physicsAt(0, 0, 0.5f)),
                              physicsName({"wrist", "true", "4", "1", "true"}).c_str());
    cone->setLimit(0.5f, 0.6f, 0.7f);
    auto* dof = w.constraint(new btGeneric6DofConstraint(*upper, *hand, physicsAt(0, 0, -1), physicsAt(0, 0, 1), false),
                             "grip");
    dof->setAngularLowerLimit(btVector3(-0.1f, -0.2f, -0.3f));
    dof->setAngularUpperLimit(btVector3(0.1f, 0.2f, 0.3f));
    dof->setLinearLowerLimit(btVector3(-0.5f, 0, 0));
    dof->setLinearUpperLimit(btVector3(0.5f, 0, 0));
    w.constraint(new btGeneric6DofConstraint(*hand, physicsAt(0, 0, 0), false), "pin");
}

// Shapes and constraints the game skips: a body of a shape type the importer does not make
// ("odd", also body A of a hinge), a point-to-point and a slider joint between "a" and "b".
void skipped(PhysicsFileWriter& w)
{
    auto* a = w.body(w.shape(unitBox()), 1, physicsAt(0, 0, 0), physicsName({"a", "1"}).c_str());
    auto* b = w.body(w.shape(new btCylinderShapeZ(btVector3(0.5f, 0.5f, 1))), 1, physicsAt(2, 0, 0), physicsName({"b", "1"}).c_str());
    auto* inner = w.shape(new btSphereShape(0.5f));
    auto* odd = w.body(w.shape(new btUniformScalingShape(inner, 2.0f)), 1, physicsAt(4, 0, 0), physicsName({"odd", "1"}).c_str());
    w.constraint(new btHingeConstraint(*odd, *a, physicsAt(0, 0, 0), physicsAt(0, 0, 0)), "oddHinge");
    w.constraint(new btPoint2PointConstraint(*a, *b, btVector3(1, 0, 0), btVector3(-1, 0, 0)), "p2p");
    w.constraint(new btSliderConstraint(*a, *b, physicsAt(1, 0, 0), physicsAt(-1, 0, 0), true), "slider");
    w.constraint(new btHingeConstraint(*a, *b, physicsAt(1, 0, 0), physicsAt(-1, 0, 0)), "plain");
}

// Two bodies, a shape and a constraint with no names at all.
void unnamed(PhysicsFileWriter& w)
{
    auto* s = w.shape(unitBox());
    auto* a = w.body(s, 1, physicsAt(0, 0, 0));
    auto* b = w.body(w.shape(new btSphereShape(1)), 0, physicsAt(0, 0, 2));
    w.constraint(new btHingeConstraint(*a, *b, physicsAt(0, 0, 1), physicsAt(0, 0, -1)));
}

// Names registered as empty texts on a shape, a body and a constraint.
void emptyNames(PhysicsFileWriter& w)
{
    auto* a = w.body(w.shape(unitBox(), ""), 1, physicsAt(0, 0, 0), "");
    auto* b = w.body(w.shape(unitBox()), 1, physicsAt(0, 0, 2), physicsName({"top", "1"}).c_str());
    w.constraint(new btHingeConstraint(*a, *b, physicsAt(0, 0, 1), physicsAt(0, 0, -1)), "");
}

// A named box that is a compound's child and also the shape of a body of its own.
void sharedChild(PhysicsFileWriter& w)
{
    auto* box = w.shape(unitBox(), "0.5\x1Fx\x1Fmetal");
    auto* c = w.shape(new btCompoundShape(), "holder");
    c->addChildShape(physicsAt(0, 0, 0), box);
    c->addChildShape(physicsAt(0, 0, 2), w.shape(new btSphereShape(0.5f), "0.2\x1Fx\x1Fwood"));
    w.body(c, 2, physicsAt(0, 0, 0), physicsName({"body", "2"}).c_str());
    w.body(box, 1, physicsAt(3, 0, 0), physicsName({"box", "1"}).c_str());
}

// The demo scene: a static ground box of material "ground" driving "ground" and a crate of
// material "crate" and mass 5 driving "crate".
void demoScene(PhysicsFileWriter& w)
{
    w.body(w.shape(new btBoxShape(btVector3(10, 10, 0.5f)), "1\x1Fx\x1Fground"), 0, physicsAt(0, 0, -0.5f),
           physicsName({"ground", "0"}).c_str());
    w.body(w.shape(unitBox(), physicsName({"0.3", "x", "crate"}).c_str()), 5, physicsAt(0, 0, 0.5f),
           physicsName({"crate", "5"}).c_str());
}

// The crate type: one box of material "crate" and mass 5 driving "crate".
void crate(PhysicsFileWriter& w)
{
    w.body(w.shape(unitBox(), physicsName({"0.3", "x", "crate"}).c_str()), 5, physicsAt(0, 0, 0),
           physicsName({"crate", "5"}).c_str());
}

// The walker type (standing on its origin, facing +x): a static box of material "walker" from
// its hips to the top of its head driving "body", and around the head, wider than the body and
// reaching above it, the head zone of material "walker_zone" driving "head", so that a shot at
// the head crosses the zone before it meets the body. Both follow the walker along its path.
void walker(PhysicsFileWriter& w)
{
    w.body(w.shape(new btBoxShape(btVector3(0.2f, 0.3f, 0.5f)), "1\x1Fx\x1Fwalker"), 0, physicsAt(0, 0, 1.4f),
           physicsName({"body", "0"}).c_str());
    w.body(w.shape(new btBoxShape(btVector3(0.3f, 0.4f, 0.2f)), "0\x1Fx\x1Fwalker_zone"), 0, physicsAt(0, 0, 1.75f),
           physicsName({"head", "0"}).c_str());
}

// The barrel (about its centre): a metal box of mass 8 driving "barrel".
void barrel(PhysicsFileWriter& w)
{
    w.body(w.shape(new btBoxShape(btVector3(0.45f, 0.45f, 0.6f)), physicsName({"0.5", "x", "metal"}).c_str()), 8,
           physicsAt(0, 0, 0), physicsName({"barrel", "8"}).c_str());
}

// The bush (about its centre): a static box of leaves driving "bush", which shots pass.
void bush(PhysicsFileWriter& w)
{
    w.body(w.shape(new btBoxShape(btVector3(0.4f, 0.4f, 0.8f)), physicsName({"0.5", "x", "leaves"}).c_str()), 0,
           physicsAt(0, 0, 0), physicsName({"bush", "0"}).c_str());
}

// The wall (about its centre): a static box of the default material driving "wall", 2.4 m wide,
// 0.4 m thick and 1.6 m high.
void wall(PhysicsFileWriter& w)
{
    w.body(w.shape(new btBoxShape(btVector3(1.2f, 0.2f, 0.8f)), physicsName({"0.8", "x", "default"}).c_str()), 0,
           physicsAt(0, 0, 0), physicsName({"wall", "0"}).c_str());
}

// The harpoon (flying along its x axis): a thin shaft driving "shaft", without mass: it goes where
// the flight puts it, and a body hinged to it follows.
void harpoon(PhysicsFileWriter& w)
{
    w.body(w.shape(new btBoxShape(btVector3(0.5f, 0.03f, 0.03f)), physicsName({"0.5", "x", "default"}).c_str()), 0,
           physicsAt(0, 0, 0), physicsName({"shaft", "0"}).c_str());
}

// The tank's shell: a ball without mass driving "body" (the flight places it).
void tankShell(PhysicsFileWriter& w)
{
    w.body(w.shape(new btSphereShape(0.1f), physicsName({"0.5", "x", "default"}).c_str()), 0, physicsAt(0, 0, 0),
           physicsName({"body", "0"}).c_str());
}

// An arrow (flying along its x axis): a thin shaft driving "arrow_box", without mass (the flight
// places it).
void arrow(PhysicsFileWriter& w)
{
    w.body(w.shape(new btBoxShape(btVector3(0.35f, 0.01f, 0.01f)), physicsName({"0.5", "x", "default"}).c_str()), 0,
           physicsAt(0, 0, 0), physicsName({"arrow_box", "0"}).c_str());
}

// The hand grenade: a ball of mass 0.4 driving "body".
void grenade(PhysicsFileWriter& w)
{
    w.body(w.shape(new btSphereShape(0.08f), physicsName({"0.6", "x", "default"}).c_str()), 0.4f, physicsAt(0, 0, 0),
           physicsName({"body", "0.4"}).c_str());
}

const std::vector<std::pair<PhysicsSample, Fill>>& table()
{
    static const std::vector<std::pair<PhysicsSample, Fill>> samples = {
        {{"edge", "body, constraint and shape name forms; a body without its node"}, edgeCases},
        {{"compound", "a compound of three named children"}, compound},
        {{"shared", "one shape shared by two bodies"}, shared},
        {{"fixed", "constraints to the fixed body as B, as A and on both sides"}, fixedBodies},
        {{"joints", "hinge, cone twist and 6-DOF joints"}, joints},
        {{"skipped", "a shape type and constraint types the game skips"}, skipped},
        {{"unnamed", "objects without names"}, unnamed},
        {{"empty-names", "names registered as empty texts"}, emptyNames},
        {{"shared-child", "a named shape both a compound child and a body's shape"}, sharedChild},
        {{"demo-scene", "the demo scene: a static ground and a crate of mass 5"}, demoScene},
        {{"crate", "the crate type: a box of mass 5"}, crate},
        {{"walker", "the walker type: its body and the head zone"}, walker},
        {{"barrel", "the barrel type: a metal box of mass 8"}, barrel},
        {{"bush", "the bush type: a static box of leaves"}, bush},
        {{"wall", "the wall type: a static box"}, wall},
        {{"harpoon", "the harpoon type: its shaft without mass"}, harpoon},
        {{"grenade", "the hand grenade type: a ball of mass 0.4"}, grenade},
        {{"tank_shell", "the tank's shell type: a ball without mass"}, tankShell},
        {{"arrow", "the plain arrow type: its shaft without mass"}, arrow},
        {{"arrow_explosive", "the explosive arrow type: its shaft without mass"}, arrow},
    };
    return samples;
}

}  // namespace

std::vector<PhysicsSample> physicsSamples()
{
    std::vector<PhysicsSample> out;
    for (const auto& [sample, fill] : table()) out.push_back(sample);
    return out;
}

std::vector<uint8_t> physicsSample(const std::string& name)
{
    for (const auto& [sample, fill] : table())
        if (sample.name == name) {
            PhysicsFileWriter w;
            fill(w);
            return w.bytes();
        }
    return {};
}

std::vector<uint8_t> physicsBoxPile(int count)
{
    PhysicsFileWriter w;
    w.body(w.shape(new btBoxShape(btVector3(50, 50, 0.5f))), 0, physicsAt(0, 0, -0.5f), physicsName({"ground", "0"}).c_str());
    auto* box = w.shape(unitBox(), "0.5\x1Fx\x1Fwood");
    for (int i = 0; i < count; ++i) {
        const int column = i / 10, level = i % 10;
        const std::string name = physicsName({"box" + std::to_string(i), "1"});
        w.body(box, 1, physicsAt(float(column % 20) * 1.5f - 15.0f, float(column / 20) * 1.5f - 15.0f, 0.5f + float(level) * 1.02f),
               name.c_str());
    }
    return w.bytes();
}

}  // namespace ozra_writers
