// Draws the knob images the plug-in embeds: two small-knob film strips (31 frames of 96 px)
// and the 128 single frames of the large knob (300 px). Run at build time; needs no display.
// Usage: zindravel-knobgen <output-directory>

#include <juce_graphics/juce_graphics.h>

#include <cstdio>

namespace
{
// The editor's dark preset: the knobs sit on this background and light up in its cream.
const juce::Colour panel { 0xff1d2025 };
// The colour of every lit part: the value arcs, the lit ticks and the pointers. The tracks use it
// at low alpha.
const juce::Colour cream { 0xfffdf4b2 };
// Only the large knob's unlit ticks use this colour.
const juce::Colour olive { 0xff5b5c44 };

constexpr float sweepDegrees = 135.0f; // the knob turns from -135 to +135 degrees around 12 o'clock

float angleFor (float proportion)
{
    // Maps 0..1 onto the sweep, measured clockwise from 12 o'clock as JUCE's arc and circumference
    // calls expect. For example, 0 gives -135°, 0.5 gives 0 (straight up) and 1 gives +135°.
    return juce::degreesToRadians (-sweepDegrees + 2.0f * sweepDegrees * proportion);
}

void strokeArc (juce::Graphics& g, juce::Point<float> centre, float radius, float from, float to,
                float thickness, juce::Colour colour)
{
    // A zero-length arc draws nothing. This happens for the value arc at proportion 0, and for a
    // bipolar knob at proportion 0.5, where both ends are 0 rad.
    if (std::abs (to - from) < 1.0e-4f)
        return;

    juce::Path arc;
    // The angles are put in ascending order, so a bipolar arc that runs left of centre (to < 0) is
    // drawn between the same two angles.
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, juce::jmin (from, to), juce::jmax (from, to), true);
    g.setColour (colour);
    g.strokePath (arc, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void drawBody (juce::Graphics& g, juce::Point<float> centre, float radius)
{
    // A soft drop shadow, then a body lit from above, then a thin rim.
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    // The shadow is the body's circle moved down by 6% of the radius and grown by 4% on every
    // side, so it shows mainly below the knob.
    g.fillEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre.translated (0.0f, radius * 0.06f)).expanded (radius * 0.04f));

    // The gradient runs vertically from a lighter top edge to a darker bottom edge.
    juce::ColourGradient body (panel.brighter (0.45f), centre.x, centre.y - radius,
                               panel.darker (0.55f), centre.x, centre.y + radius, false);
    g.setGradientFill (body);
    g.fillEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre));

    g.setColour (panel.brighter (0.9f).withAlpha (0.6f));
    // The rim is inset by half a pixel. Its width is at least 1 px: on a 96 px frame the body
    // radius is 29.76, and 4% of that is only about 1.19.
    g.drawEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre).reduced (0.5f), juce::jmax (1.0f, radius * 0.04f));
}

void drawPointer (juce::Graphics& g, juce::Point<float> centre, float inner, float outer, float angle, float thickness)
{
    // The pointer is a line along the angle from the inner radius to the outer one.
    const auto from = centre.getPointOnCircumference (inner, angle);
    const auto to = centre.getPointOnCircumference (outer, angle);
    g.setColour (cream);
    g.drawLine ({ from, to }, thickness);
    // Filled circles of the line's thickness at both ends give the pointer rounded tips.
    g.fillEllipse (juce::Rectangle<float> (thickness, thickness).withCentre (from));
    g.fillEllipse (juce::Rectangle<float> (thickness, thickness).withCentre (to));
}

// One small-knob frame. A bipolar knob fills its arc from 12 o'clock towards the pointer.
void drawSmallKnob (juce::Graphics& g, juce::Rectangle<float> area, float proportion, bool bipolar)
{
    const auto centre = area.getCentre();
    const auto size = area.getWidth();
    const auto angle = angleFor (proportion);
    // Every size is a fraction of the frame width. At 96 px the arc radius is 38.4 and its
    // thickness 6.24.
    const auto arcRadius = size * 0.40f;
    const auto arcThickness = size * 0.065f;

    // The full-sweep track is drawn first, faint, and the value arc is drawn over it.
    strokeArc (g, centre, arcRadius, angleFor (0.0f), angleFor (1.0f), arcThickness, cream.withAlpha (0.14f));
    // A bipolar arc starts at 0 rad, which is angleFor (0.5). At proportion 0.25 it runs from
    // -67.5° to 0.
    strokeArc (g, centre, arcRadius, bipolar ? 0.0f : angleFor (0.0f), angle, arcThickness, cream);

    // The body (radius 0.31) stays inside the arc's inner edge (0.40 − 0.0325), so it never covers
    // the arc. It is drawn after the arc so the pointer lies on top.
    drawBody (g, centre, size * 0.31f);
    drawPointer (g, centre, size * 0.12f, size * 0.26f, angle, size * 0.045f);
}

// One large-knob frame: a tick ring lit up to the pointer, a value arc and a capped body.
void drawLargeKnob (juce::Graphics& g, juce::Rectangle<float> area, float proportion)
{
    const auto centre = area.getCentre();
    const auto size = area.getWidth();
    const auto angle = angleFor (proportion);
    // Tick i sits at proportion i / 27. Ticks 0, 3, ... 27 reach further out, which gives ten long
    // ticks that include both ends.
    constexpr int numTicks = 28;

    for (int i = 0; i < numTicks; ++i)
    {
        const auto tickProportion = (float) i / (float) (numTicks - 1);
        const auto tickAngle = angleFor (tickProportion);
        // The small tolerance keeps a tick lit when the frame's proportion equals the tick's,
        // despite rounding. At proportion 1 all 28 ticks are lit.
        const auto lit = tickProportion <= proportion + 1.0e-4f;
        const auto outer = size * (i % 3 == 0 ? 0.485f : 0.47f);
        g.setColour (lit ? cream : olive);
        g.drawLine ({ centre.getPointOnCircumference (size * 0.44f, tickAngle),
                      centre.getPointOnCircumference (outer, tickAngle) },
                    size * 0.012f);
    }

    strokeArc (g, centre, size * 0.395f, angleFor (0.0f), angleFor (1.0f), size * 0.026f, cream.withAlpha (0.12f));
    strokeArc (g, centre, size * 0.395f, angleFor (0.0f), angle, size * 0.026f, cream);

    // At 300 px the body radius is 102, and the cap drawn next has a radius of 66.
    drawBody (g, centre, size * 0.34f);

    juce::ColourGradient cap (panel.darker (0.35f), centre.x, centre.y - size * 0.22f,
                              panel.brighter (0.25f), centre.x, centre.y + size * 0.22f, false);
    g.setGradientFill (cap);
    // The cap's gradient runs the opposite way to the body's: darker at the top and lighter at the
    // bottom.
    g.fillEllipse (juce::Rectangle<float> (size * 0.44f, size * 0.44f).withCentre (centre));

    drawPointer (g, centre, size * 0.16f, size * 0.31f, angle, size * 0.03f);
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // JUCE's FileOutputStream appends to an existing file. Deleting it first makes each run write
    // a fresh PNG.
    file.deleteFile();
    juce::FileOutputStream out (file);

    if (! out.openedOk())
        return false;

    juce::PNGImageFormat png;
    return png.writeImageToStream (image, out);
}

bool writeSmallStrip (const juce::File& file, bool bipolar)
{
    constexpr int frameSize = 96, numFrames = 31;
    // The strip is 96 × 2976 and starts fully transparent. Frame i occupies rows i × 96 up to (i +
    // 1) × 96.
    juce::Image strip (juce::Image::ARGB, frameSize, frameSize * numFrames, true);
    juce::Graphics g (strip);

    // Frame i shows proportion i / 30, so frame 15 is the centre (0.5).
    for (int i = 0; i < numFrames; ++i)
        drawSmallKnob (g, juce::Rectangle<float> (0.0f, (float) (i * frameSize), (float) frameSize, (float) frameSize),
                       (float) i / (float) (numFrames - 1), bipolar);

    return writePng (strip, file);
}

bool writeLargeFrames (const juce::File& dir)
{
    constexpr int frameSize = 300, numFrames = 128;

    // Frames are named 001.png to 128.png. Frame k shows proportion (k − 1) / 127, so 001 is the
    // minimum and 128 the maximum.
    for (int k = 1; k <= numFrames; ++k)
    {
        juce::Image frame (juce::Image::ARGB, frameSize, frameSize, true);
        {
            // The context lives in its own block, so it is released before the image is encoded.
            juce::Graphics g (frame);
            drawLargeKnob (g, frame.getBounds().toFloat(), (float) (k - 1) / (float) (numFrames - 1));
        }

        if (! writePng (frame, dir.getChildFile (juce::String::formatted ("%03d.png", k))))
            return false;
    }

    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <output-directory>\n", argv[0]);
        // Exit code 2 means wrong arguments. Exit code 1 means the folder or an image could not be
        // written.
        return 2;
    }

    // A relative argument is resolved against the working directory. getChildFile returns an
    // absolute path unchanged.
    const juce::File dir (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    // This also succeeds when the folder already exists.
    if (! dir.createDirectory())
        return 1;

    // The && chain stops at the first failure, so the images after it are not written.
    const auto ok = writeSmallStrip (dir.getChildFile ("knob_default.png"), false)
                 && writeSmallStrip (dir.getChildFile ("knob_bipolar.png"), true)
                 && writeLargeFrames (dir);

    if (! ok)
        std::fprintf (stderr, "knob images could not be written to %s\n", dir.getFullPathName().toRawUTF8());

    return ok ? 0 : 1;
}
