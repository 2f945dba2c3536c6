#pragma once

#include "design/AnimationContext.h"

#include <QColor>
#include <QHash>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QVariant>

#include <optional>

class QVariantAnimation;
#include <QWidget>

// What a widget shows around its own painting: background, border, corner radius, shadow and a
// uniform scale / horizontal translation about its centre (drawn by a LayerEffect, so the shadow
// and an enlarged scale may reach outside the widget). Setters store the model value at once;
// inside an AnimationContext group the value on screen (the presentation) follows in a tween.
class Layer : public QObject {
    Q_OBJECT
public:
    enum Property { BackgroundColor, BorderColor, BorderWidth, CornerRadius, Scale, TranslationX,
                    ShadowColor, ShadowOpacity, ShadowOffset, ShadowRadius };

    struct State {
        QColor backgroundColor;          // invalid: none
        QColor borderColor = Qt::black;
        qreal borderWidth = 0;
        qreal cornerRadius = 0;
        qreal scale = 1.0;
        qreal translationX = 0;
        QColor shadowColor = Qt::black;
        qreal shadowOpacity = 0;
        QPointF shadowOffset{0, 3};     // Qt coordinates (downwards)
        qreal shadowRadius = 3;
        bool masksToBounds = false;
    };

    struct AnimationInfo {
        double duration = 0;
        std::optional<QEasingCurve> timing;
    };

    // The widget's layer, or nullptr when it is not layer-backed.
    static Layer *of(const QWidget *widget);
    // Makes the widget layer-backed (installs the drawing effect) and returns its layer.
    static Layer *ensure(QWidget *widget);

    QWidget *widget() const { return m_widget; }

    const State &model() const { return m_model; }
    State presentation() const;

    QColor backgroundColor() const { return m_model.backgroundColor; }
    QColor borderColor() const { return m_model.borderColor; }
    qreal borderWidth() const { return m_model.borderWidth; }
    qreal cornerRadius() const { return m_model.cornerRadius; }
    qreal scale() const { return m_model.scale; }
    qreal translationX() const { return m_model.translationX; }
    QColor shadowColor() const { return m_model.shadowColor; }
    qreal shadowOpacity() const { return m_model.shadowOpacity; }
    QPointF shadowOffset() const { return m_model.shadowOffset; }
    qreal shadowRadius() const { return m_model.shadowRadius; }
    bool masksToBounds() const { return m_model.masksToBounds; }

    void setBackgroundColor(const QColor &c) { set(BackgroundColor, c); }
    void setBorderColor(const QColor &c) { set(BorderColor, c); }
    void setBorderWidth(qreal w) { set(BorderWidth, w); }
    void setCornerRadius(qreal r) { set(CornerRadius, r); }
    void setScale(qreal s) { set(Scale, s); }
    void setTranslationX(qreal x) { set(TranslationX, x); }
    void setShadowColor(const QColor &c) { set(ShadowColor, c); }
    void setShadowOpacity(qreal o) { set(ShadowOpacity, o); }
    void setShadowOffset(const QPointF &o) { set(ShadowOffset, o); }
    void setShadowRadius(qreal r) { set(ShadowRadius, r); }
    void setMasksToBounds(bool m);

    // Keyframe animation of the horizontal translation, evenly spaced values; one animation per
    // key (adding under a used key replaces it). The model value is not changed.
    void addTranslationKeyframes(const QList<qreal> &values, double duration, const QEasingCurve &timing,
                                 const QString &key);
    QVariantAnimation *animation(const QString &key) const;

    // The last tween started for a property (its group's duration and timing).
    std::optional<AnimationInfo> lastAnimation(Property p) const;
    bool isAnimating() const;
    // Ends every tween and keyframe animation: the presentation becomes the model.
    void finishAnimations();

signals:
    void changed();

private:
    explicit Layer(QWidget *widget);
    void set(Property p, const QVariant &value);
    template <typename T> void set(Property p, const T &v) { set(p, QVariant::fromValue(v)); }
    QVariant modelValue(Property p) const;
    static void write(State &s, Property p, const QVariant &v);
    static QVariant read(const State &s, Property p);

    QPointer<QWidget> m_widget;
    State m_model;
    State m_present;
    QHash<int, QVariantAnimation *> m_tweens;
    QHash<int, AnimationInfo> m_last;
    QHash<QString, QVariantAnimation *> m_keyframes;
};
