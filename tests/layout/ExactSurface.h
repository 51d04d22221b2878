// An in-memory main window that reports back exactly what is set, so the
// layout's figures can be checked to the last fraction of a twip. Options
// let a test imitate a real toolkit: snapped geometry, fonts the face does
// not offer, labels that take their size only once the event queue runs.
#pragma once

#include "LayoutSurface.h"

#include <QString>

#include <cmath>
#include <functional>
#include <map>
#include <utility>
#include <vector>

class ExactSurface : public LayoutSurface {
public:
    struct Props {
        float L = NAN, T = NAN, W = NAN, H = NAN; // NaN until the layout places it
        float FS = 8.25f;
        QString caption;
        float border = 0;   // picture boxes: width of the border on each side
        bool box = false;   // a picture box, with an inner size
        bool label = false; // has a caption
        bool selfSizing = false;
        float fixedW = -1, fixedH = -1; // self-sizing labels: a size the test chose
        float shownW = 0, shownH = 0;   // self-sizing size as of the last yield
    };
    struct Shot {
        float L, T, W, H, FS;
        bool operator==(const Shot& o) const
        {
            return Same(L, o.L) && Same(T, o.T) && Same(W, o.W) && Same(H, o.H) && Same(FS, o.FS);
        }
    };
    struct SetRecord {
        CtlRef ref;
        char prop; // 'L', 'T', 'W', 'H' or 'F'
        float value;
    };
    using Key = std::pair<int, int>;

    ExactSurface()
    {
        Add(Ctl::lblInputs, 1, Label("Inputs", 9.75f));
        Add(Ctl::lblOutputs, 1, Label("Outputs", 9.75f));
        Add(Ctl::lblMotor, 1, Label("Motors", 9.75f));
        for (Ctl p :
             {Ctl::picInputs, Ctl::picOutputs, Ctl::picMotor, Ctl::picInputBit, Ctl::picOutputBit})
            Add(p, p == Ctl::picInputBit || p == Ctl::picOutputBit ? 8 : 1, Box());
        for (int i = 0; i < 8; ++i) {
            props_[KeyOf({Ctl::lblInputNumber, i})] = Label(QString::number(i + 1), 8.25f);
            props_[KeyOf({Ctl::lblOutputNumber, i})] = Label(QString::number(i + 1), 8.25f);
            props_[KeyOf({Ctl::imgMotorStatus, i})] = Props{};
        }
        Add(Ctl::lblInputStatus, 8, SelfSizing("-"));
        Add(Ctl::lblOutputStatus, 8, SelfSizing("-"));
        props_[KeyOf({Ctl::lblMotorNumber, 0})] = SelfSizing("Motor 1");
        props_[KeyOf({Ctl::lblMotorNumber, 1})] = SelfSizing("Motor 2");
        Add(Ctl::lblMotorStatus, 2, SelfSizing("OFF"));
        LatchSelfSizing();
    }

    // --- what a test arranges ---
    // Inner size first; the outer size, frame and menu bar included, sets the title font.
    void SetWindow(float iw, float ih, float fw, float fh)
    {
        iw_ = iw, ih_ = ih, fw_ = fw, fh_ = fh;
    }
    void SetCaption(CtlRef c, const QString& text) { At(c).caption = text; }
    void SetBorder(CtlRef c, float border) { At(c).border = border; }
    void SetBorderOfArray(Ctl c, int count, float border)
    {
        for (int i = 0; i < count; ++i)
            SetBorder({c, i}, border);
    }
    // Fixes the size a self-sizing label reports, whatever its font and text.
    void SetLabelSize(CtlRef c, float w, float h) { At(c).fixedW = w, At(c).fixedH = h; }

    std::function<float(float)> honourFont; // the size a font set at v comes back as
    std::function<float(float)> snap;       // where a set position or size comes back
    bool deferSelfSizing = false;           // self-sizing labels resize only at a yield
    std::function<void()> onYield;          // runs inside every yield, after the resizing

    // --- what a test observes ---
    int yields = 0;
    mutable int strayRefs = 0; // controls that do not exist, or inner sizes of non-boxes
    std::vector<SetRecord> sets;

    std::map<Key, Shot> Snapshot() const
    {
        std::map<Key, Shot> shot;
        for (const auto& [key, p] : props_) {
            const CtlRef c{static_cast<Ctl>(key.first), key.second};
            shot[key] = Shot{L(c), T(c), W(c), H(c), FS(c)};
        }
        return shot;
    }

    // Empty when every control is placed, sized at least 0 (panels at least 1),
    // fonted at least 1 point, and nothing set was NaN or infinite.
    QString FirstFault() const
    {
        for (const SetRecord& r : sets)
            if (!std::isfinite(r.value))
                return Name(r.ref) + " got " + QString::number(double(r.value)) + " for " + r.prop;
        for (const auto& [key, s] : Snapshot()) {
            const CtlRef c{static_cast<Ctl>(key.first), key.second};
            if (!std::isfinite(s.L) || !std::isfinite(s.T) || !std::isfinite(s.W) ||
                !std::isfinite(s.H))
                return Name(c) + " not placed";
            if (s.W < 0 || s.H < 0 || s.FS < 1)
                return Name(c) + " below its least size or font";
            const bool panel = key.first <= int(Ctl::picMotor) && key.first >= int(Ctl::picInputs);
            if (panel && s.H < 1)
                return Name(c) + " lower than 1";
        }
        return strayRefs ? QStringLiteral("stray control references") : QString();
    }

    static QString Name(CtlRef c) { return QString("control %1(%2)").arg(int(c.ctl)).arg(c.index); }

    // --- LayoutSurface ---
    float FW() const override { return fw_; }
    float FH() const override { return fh_; }
    float IW() const override { return iw_; }
    float IH() const override { return ih_; }

    float L(CtlRef c) const override { return Get(c).L; }
    float T(CtlRef c) const override { return Get(c).T; }
    float W(CtlRef c) const override
    {
        const Props& p = Get(c);
        return !p.selfSizing ? p.W : deferSelfSizing ? p.shownW : LiveW(p);
    }
    float H(CtlRef c) const override
    {
        const Props& p = Get(c);
        return !p.selfSizing ? p.H : deferSelfSizing ? p.shownH : LiveH(p);
    }
    // A box smaller than its border has nothing inside.
    float InnerW(CtlRef c) const override
    {
        return Get(c, true).box ? Inside(W(c), Get(c).border) : 0;
    }
    float InnerH(CtlRef c) const override
    {
        return Get(c, true).box ? Inside(H(c), Get(c).border) : 0;
    }
    float FS(CtlRef c) const override { return Get(c).FS; }
    int Len(CtlRef c) const override { return static_cast<int>(Get(c).caption.size()); }

    void SetL(CtlRef c, float v) override { At(c, 'L', v).L = Snapped(v); }
    void SetT(CtlRef c, float v) override { At(c, 'T', v).T = Snapped(v); }
    void SetW(CtlRef c, float v) override { At(c, 'W', v).W = Snapped(v); }
    void SetH(CtlRef c, float v) override { At(c, 'H', v).H = Snapped(v); }
    void SetFS(CtlRef c, float v) override { At(c, 'F', v).FS = honourFont ? honourFont(v) : v; }

    void Yield() override
    {
        ++yields;
        LatchSelfSizing();
        if (onYield)
            onYield();
    }

private:
    static float Inside(float outer, float border)
    {
        return outer > 2 * border ? outer - 2 * border : 0;
    }
    static bool Same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }
    static Key KeyOf(CtlRef c) { return {int(c.ctl), c.index}; }
    static Props Label(const QString& caption, float fs)
    {
        Props p;
        p.caption = caption, p.label = true, p.FS = fs;
        return p;
    }
    static Props SelfSizing(const QString& caption)
    {
        Props p = Label(caption, 8.25f);
        p.selfSizing = true;
        return p;
    }
    static Props Box()
    {
        Props p;
        p.box = true;
        return p;
    }
    // A character is 14 twips wide and a line 20 twips high for every point.
    static float LiveW(const Props& p)
    {
        return p.fixedW >= 0 ? p.fixedW : p.FS * 14 * float(p.caption.size());
    }
    static float LiveH(const Props& p) { return p.fixedH >= 0 ? p.fixedH : p.FS * 20; }

    void Add(Ctl c, int count, const Props& p)
    {
        for (int i = 0; i < count; ++i)
            props_[KeyOf({c, i})] = p;
    }
    void LatchSelfSizing()
    {
        for (auto& [key, p] : props_)
            if (p.selfSizing)
                p.shownW = LiveW(p), p.shownH = LiveH(p);
    }
    float Snapped(float v) const { return snap ? snap(v) : v; }

    const Props& Get(CtlRef c, bool mustBeBox = false) const
    {
        const auto it = props_.find(KeyOf(c));
        if (it == props_.end() || (mustBeBox && !it->second.box)) {
            ++strayRefs;
            return stray_;
        }
        return it->second;
    }
    // Every set is logged before it lands.
    Props& At(CtlRef c, char prop, float v)
    {
        sets.push_back({c, prop, v});
        return At(c);
    }
    Props& At(CtlRef c)
    {
        const auto it = props_.find(KeyOf(c));
        if (it == props_.end()) {
            ++strayRefs;
            return stray_;
        }
        return it->second;
    }

    float fw_ = 0, fh_ = 0, iw_ = 0, ih_ = 0;
    std::map<Key, Props> props_;
    mutable Props stray_;
};
