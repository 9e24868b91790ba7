#pragma once
// The test modeler of the B-rep tests: the kit's fake modeler module made loadable, and a body
// factory class entered under "OdDgModelerGeometryCreator" whose factories and bodies note their
// calls in cadkit::testing::fakeCalls().
//
// Body bytes: "TB", then per body its format digit and its size digit; a body draws the outline
// of the square of that size in its plane z = 0 (five points), noting the regeneration type.

#include <string>

#include "cadkit/rx_class.h"
#include "cadkit/rx_dictionary.h"
#include "cadkit/rx_module_detail.h"
#include "cadkit/stream_buf.h"
#include "cadkit/testing.h"
#include "cells/brep.h"

namespace brep_testing {

using cadkit::testing::fakeCalls;

inline std::string textOf(OdStreamBuf& s) {
    std::string out(static_cast<std::size_t>(s.length()), '\0');
    s.rewind();
    if (!out.empty()) s.getBytes(out.data(), static_cast<OdUInt32>(out.size()));
    return out;
}

class TestBody : public OdDgModelerGeometry {
public:
    TestBody(int index, OdUInt32 format, double size) : index_(index), format_(format), size_(size) {}
    void drawBody(OdGiWorldDraw* draw) const override {
        fakeCalls().push_back("body " + std::to_string(index_) + ": draw " + std::to_string(int(draw->regenType())));
        const double s = size_;
        const OdGePoint3d square[] = {{0, 0, 0}, {s, 0, 0}, {s, s, 0}, {0, s, 0}, {0, 0, 0}};
        draw->geometry().polyline(5, square);
    }
    void getFormat(OdUInt32& format) const override {
        fakeCalls().push_back("body " + std::to_string(index_) + ": format");
        format = format_;
    }
    OdResult writeBody(OdStreamBuf* out, OdUInt32& format) const override {
        fakeCalls().push_back("body " + std::to_string(index_) + ": write " + std::to_string(format));
        const std::string text = "body" + std::to_string(index_);
        out->putBytes(text.data(), static_cast<OdUInt32>(text.size()));
        return eOk;
    }

private:
    int index_;
    OdUInt32 format_;
    double size_;
};

enum class Reading { bodies, throws, failsEmpty, emptyOk };
inline Reading gReading = Reading::bodies;

class TestCreator : public OdDgModelerGeometryCreator {
public:
    OdResult readBodies(OdDgModelerGeometryPtrArray& bodies, OdStreamBuf* in) const override {
        const std::string text = textOf(*in);
        fakeCalls().push_back("creator: read " + std::to_string(text.size()));
        if (gReading == Reading::throws) throw OdError(eInvalidInput);
        if (gReading == Reading::failsEmpty) return eInvalidInput;
        if (gReading == Reading::emptyOk || text.rfind("TB", 0) != 0)
            return gReading == Reading::emptyOk ? eOk : eInvalidInput;
        for (std::size_t i = 2; i + 1 < text.size(); i += 2)
            bodies.push_back(OdDgModelerGeometryPtr(
                new OdRxObjectImpl<TestBody>(int(i / 2 - 1), OdUInt32(text[i] - '0'), double(text[i + 1] - '0')),
                cadkit::kAttach));
        return eOk;
    }
};
inline OdRxObjectPtr makeCreator() { return OdRxObjectPtr(new OdRxObjectImpl<TestCreator>(), cadkit::kAttach); }

// The fake modeler module and the test factory class under "OdDgModelerGeometryCreator" while it
// lives; the module's own abstract class comes back afterwards.
class TestModeler {
public:
    explicit TestModeler(cadkit::testing::TestHost& host, bool withClass = true) {
        gReading = Reading::bodies;
        host.registerFake(cadkit::testing::FakeModuleKind::modeler);
        if (withClass) {
            saved_ = cadkit::classDictionary()->remove(kName);
            mine_ = cadkit::newRxClass(kName, OdDgModelerGeometryCreator::desc(), &makeCreator);
        }
        fakeCalls().clear();
    }
    ~TestModeler() {
        if (mine_) cadkit::deleteRxClass(mine_);
        if (saved_) cadkit::classDictionary()->putAt(kName, saved_.get());
        cadkit::detail::forgetStaticModules(
            {OdString(cadkit::testing::fakeModuleName(cadkit::testing::FakeModuleKind::modeler))});
    }

private:
    const OdString kName{u"OdDgModelerGeometryCreator"};
    OdRxObjectPtr saved_;
    OdRxClass* mine_ = nullptr;
};

}  // namespace brep_testing
