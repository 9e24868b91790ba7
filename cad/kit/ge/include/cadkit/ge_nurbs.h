#pragma once
// Knot vectors, NURBS curves (2D and 3D) and NURBS surfaces. A curve of degree p with n poles
// needs n + p + 1 knots; a periodic curve may instead be given n + 1 knots, which are unwrapped
// here into the open form. Weights are optional (none: polynomial). Evaluation is de Boor's on
// homogeneous coordinates; invalid data is OdError(eInvalidInput).

#include <array>
#include <vector>

#include "cadkit/array.h"
#include "cadkit/ge_basic.h"

class OdGeKnotVector {
public:
    static constexpr double kDefaultTolerance = 1e-9;

    OdGeKnotVector() = default;
    explicit OdGeKnotVector(const OdArray<double>& knots, double tolerance = kDefaultTolerance)
        : knots_(knots), tolerance_(tolerance) {}
    OdGeKnotVector(int count, const double* knots, double tolerance = kDefaultTolerance);

    int length() const { return knots_.length(); }
    double operator[](int i) const { return knots_[i]; }
    double startParam() const { return knots_.first(); }
    double endParam() const { return knots_.last(); }
    double tolerance() const { return tolerance_; }
    void setTolerance(double tolerance) { tolerance_ = tolerance; }
    const OdArray<double>& getArray() const { return knots_; }
    OdGeKnotVector& append(double knot) {
        knots_.append(knot);
        return *this;
    }
    // Knots within the tolerance of `param`.
    int multiplicityAt(double param) const;
    // Non-decreasing and finite.
    bool isValid() const;

private:
    OdArray<double> knots_;
    double tolerance_ = kDefaultTolerance;
};

namespace cadkit::ge::detail {

// The common body of the 2D and 3D curves: D coordinates per pole.
template <int D>
class NurbCurve {
public:
    using Pt = std::array<double, D>;

    void set(int degree, const OdGeKnotVector& knots, const std::vector<Pt>& poles, const std::vector<double>& weights,
             bool periodic);
    bool isValid() const { return degree_ > 0; }
    int degree() const { return degree_; }
    bool isPeriodic() const { return periodic_; }
    bool isRational() const { return !weights_.empty(); }
    double startParam() const { return knots_[degree_]; }
    double endParam() const { return knots_[knots_.size() - degree_ - 1]; }
    // Clamped into [startParam, endParam].
    Pt eval(double u) const;
    // Point and first derivative.
    void eval(double u, Pt& point, Pt& derivative) const;
    // Adaptive: spans split until the chord is within the deviation of the curve, within the caps.
    std::vector<Pt> samples(double deviation) const;

    std::vector<double> knots_;
    std::vector<Pt> poles_;
    std::vector<double> weights_;
    int degree_ = 0;
    bool periodic_ = false;
};

}  // namespace cadkit::ge::detail

class OdGeNurbCurve3d {
public:
    OdGeNurbCurve3d() = default;
    OdGeNurbCurve3d(int degree, const OdGeKnotVector& knots, const OdArray<OdGePoint3d>& poles,
                    const OdArray<double>& weights = OdArray<double>(), bool isPeriodic = false) {
        set(degree, knots, poles, weights, isPeriodic);
    }
    OdGeNurbCurve3d& set(int degree, const OdGeKnotVector& knots, const OdArray<OdGePoint3d>& poles,
                         const OdArray<double>& weights = OdArray<double>(), bool isPeriodic = false);
    // A cubic through the points, parameterised by chord length, leaving and arriving along the
    // given tangents (a zero tangent is estimated from the neighbouring points). Points closer
    // than `tol` to the previous one are dropped; fewer than two left: OdError(eInvalidInput).
    OdGeNurbCurve3d& setFitData(const OdArray<OdGePoint3d>& points, const OdGeVector3d& startTangent,
                                const OdGeVector3d& endTangent, const OdGeTol& tol = OdGeContext::gTol);

    int degree() const { return c_.degree(); }
    bool isRational() const { return c_.isRational(); }
    bool isPeriodic() const { return c_.isPeriodic(); }
    int numControlPoints() const { return static_cast<int>(c_.poles_.size()); }
    OdGePoint3d controlPointAt(int i) const;
    double weightAt(int i) const;
    OdGeKnotVector knots() const;
    double startParam() const { return c_.startParam(); }
    double endParam() const { return c_.endParam(); }

    OdGePoint3d evalPoint(double param) const;
    OdGePoint3d evalPoint(double param, OdGeVector3d& firstDerivative) const;
    OdGePoint3d startPoint() const { return evalPoint(startParam()); }
    OdGePoint3d endPoint() const { return evalPoint(endParam()); }
    void getSamplePoints(double deviation, OdArray<OdGePoint3d>& points) const;

private:
    cadkit::ge::detail::NurbCurve<3> c_;
};

class OdGeNurbCurve2d {
public:
    OdGeNurbCurve2d() = default;
    OdGeNurbCurve2d(int degree, const OdGeKnotVector& knots, const OdArray<OdGePoint2d>& poles,
                    const OdArray<double>& weights = OdArray<double>(), bool isPeriodic = false) {
        set(degree, knots, poles, weights, isPeriodic);
    }
    OdGeNurbCurve2d& set(int degree, const OdGeKnotVector& knots, const OdArray<OdGePoint2d>& poles,
                         const OdArray<double>& weights = OdArray<double>(), bool isPeriodic = false);
    OdGeNurbCurve2d& setFitData(const OdArray<OdGePoint2d>& points, const OdGeVector2d& startTangent,
                                const OdGeVector2d& endTangent, const OdGeTol& tol = OdGeContext::gTol);

    int degree() const { return c_.degree(); }
    bool isRational() const { return c_.isRational(); }
    int numControlPoints() const { return static_cast<int>(c_.poles_.size()); }
    double startParam() const { return c_.startParam(); }
    double endParam() const { return c_.endParam(); }
    OdGePoint2d evalPoint(double param) const;
    OdGePoint2d evalPoint(double param, OdGeVector2d& firstDerivative) const;
    void getSamplePoints(double deviation, OdArray<OdGePoint2d>& points) const;

private:
    cadkit::ge::detail::NurbCurve<2> c_;
};

class OdGeNurbSurface {
public:
    OdGeNurbSurface() = default;
    // Poles row by row: numU rows of numV poles each (index u·numV + v).
    OdGeNurbSurface& set(int degreeU, int degreeV, int numControlPointsU, int numControlPointsV,
                         const OdArray<OdGePoint3d>& poles, const OdArray<double>& weights,
                         const OdGeKnotVector& knotsU, const OdGeKnotVector& knotsV);

    int degreeInU() const { return degU_; }
    int degreeInV() const { return degV_; }
    OdGePoint3d evalPoint(double u, double v) const;
    // With the unit normal Su × Sv (zero where the surface is degenerate).
    OdGePoint3d evalPoint(double u, double v, OdGeVector3d& normal) const;
    // The curve of constant u (running in v) and of constant v (running in u).
    OdGeNurbCurve3d isoCurveAtU(double u) const;
    OdGeNurbCurve3d isoCurveAtV(double v) const;

private:
    // Homogeneous coordinates (x·w, y·w, z·w, w) of the poles.
    std::vector<std::array<double, 4>> homogeneous_;
    std::vector<double> knotsU_, knotsV_;
    int degU_ = 0, degV_ = 0, numU_ = 0, numV_ = 0;
    bool rational_ = false;
};
