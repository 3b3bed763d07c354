// The interpolation kernels in their table signatures, written once over the
// Luma and Chroma bodies of the unit that includes it: the portable unit and
// the SSE4.1 one each define, in their anonymous namespace, Out, Sink<O>,
// Luma<FX, FY, O>(sink, src, srcStride, w, h),
// Chroma<O>(sink, src, srcStride, w, h, fx, fy) and AvgOffset(twoD, flag),
// then include this file there. Each form is one template; the kernels of the
// table are its instances (see the units' bindings).
#ifndef CORVANEX_SVAC3_INTERP_FORMS_H
#define CORVANEX_SVAC3_INTERP_FORMS_H

template <int FX, int FY> void QpelUni(uint8_t *d, int32_t ds, const uint8_t *s, int32_t ss, int32_t w, int32_t h)
{
    Luma<FX, FY, Out::Uni>({d, ds, nullptr, 0}, s, ss, w, h);
}

template <int FX, int FY> void QpelWp(int16_t *d, int32_t ds, const uint8_t *s, int32_t ss, int32_t w, int32_t h)
{
    Luma<FX, FY, Out::Wp>({d, ds, nullptr, 0}, s, ss, w, h);
}

template <int FX, int FY>
void QpelAvg(uint8_t *d, int32_t ds, const uint8_t *s, int32_t ss, const int16_t *p0, int32_t w, int32_t h,
             int32_t flag)
{
    Luma<FX, FY, Out::Avg>({d, ds, p0, AvgOffset(FX != 0 && FY != 0, flag)}, s, ss, w, h);
}

// The chroma forms and their fraction arguments: none (00), fx (X0), fy (0y),
// fx then fy (Xy).
enum ChromaForm { kC00, kCX0, kC0y, kCXy };
struct Fracs {
    int32_t fx, fy;
};
template <int Form> Fracs FracsOf() { return {0, 0}; }
template <int Form> Fracs FracsOf(int32_t f) { return Form == kCX0 ? Fracs{f, 0} : Fracs{0, f}; }
template <int Form> Fracs FracsOf(int32_t fx, int32_t fy) { return {fx, fy}; }

template <int Form, typename... F>
void EpelUni(uint8_t *d, int32_t ds, const uint8_t *s, int32_t ss, int32_t w, int32_t h, F... f)
{
    const Fracs q = FracsOf<Form>(f...);
    Chroma<Out::Uni>({d, ds, nullptr, 0}, s, ss, w, h, q.fx, q.fy);
}

template <int Form, typename... F>
void EpelWp(int16_t *d, int32_t ds, const uint8_t *s, int32_t ss, int32_t w, int32_t h, F... f)
{
    const Fracs q = FracsOf<Form>(f...);
    Chroma<Out::Wp>({d, ds, nullptr, 0}, s, ss, w, h, q.fx, q.fy);
}

template <int Form, typename... F>
void EpelAvg(uint8_t *d, int32_t ds, const uint8_t *s, int32_t ss, const int16_t *p0, int32_t w, int32_t h, F... f)
{
    const Fracs q = FracsOf<Form>(f...);
    Chroma<Out::Avg>({d, ds, p0, 64}, s, ss, w, h, q.fx, q.fy);
}

// The twelve chroma kernels of a unit, bound under its names (uni, first-list,
// averaging; each 00, X0, 0y, Xy).
#define SVAC3_BIND_CHROMA(u00, uX0, u0y, uXy, w00, wX0, w0y, wXy, a00, aX0, a0y, aXy)                            \
    extern const Svac3UnWpFxn u00 = EpelUni<kC00>;                                                              \
    extern const Svac3UnWp1Fxn uX0 = EpelUni<kCX0, int32_t>, u0y = EpelUni<kC0y, int32_t>;                      \
    extern const Svac3UnWp2Fxn uXy = EpelUni<kCXy, int32_t, int32_t>;                                           \
    extern const Svac3WpFxn w00 = EpelWp<kC00>;                                                                 \
    extern const Svac3Wp1Fxn wX0 = EpelWp<kCX0, int32_t>, w0y = EpelWp<kC0y, int32_t>;                          \
    extern const Svac3Wp2Fxn wXy = EpelWp<kCXy, int32_t, int32_t>;                                              \
    extern const Svac3WpAvgFxn a00 = EpelAvg<kC00>;                                                             \
    extern const Svac3WpAvg1Fxn aX0 = EpelAvg<kCX0, int32_t>, a0y = EpelAvg<kC0y, int32_t>;                     \
    extern const Svac3WpAvg2Fxn aXy = EpelAvg<kCXy, int32_t, int32_t>;

#endif
