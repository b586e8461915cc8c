// The head of a geometry file: the fixed lines before its keyword section.
//
//   [readgeo <override file>]
//   data format [channels wanted]
//   regions of interest: ["force"] low1 high1 [low2 high2 ... up to five pairs]
//   particles: ion detected (detected "X": PIXE; equal words: RBS; else ERDA), or the six
//              words target ion residual emitted Q detected of a nuclear reaction (NRA; a
//              neutron beam "nn" makes it NDP)
//   beam energy [step]
//   fwhm [second width [fwhm step [second-width step]]]
//   geometry type: I (IBM), C (Cornell) or G (General)
//   angles: alpha theta [alpha step theta step]; General: alpha theta beta [three steps]
//   solid angle
//   calibration: gain offset, or quadratic gain offset; PIXE: efficiency file [error]
// Lines after the first two may be preceded by comment lines (a backslash in column 1).
#pragma once

#include <string>
#include <vector>

#include "util/fortran_io.hpp"

namespace vyk {

class TextReader;

// Reads the head of geometry run_state.iong of the current sample from `geo` (open, at its
// first line) into the geometry record and the per-geometry arrays, then reads the geometry's
// override file and completes the geometry (complete_geo_head). The file stays open after the
// last head line read, where the keyword section begins. A head line that holds no number where
// a value of the parameter record is read ends the head early (the rest keeps its defaults);
// the end of the file inside the head, and the errors the format forbids, end the run.
void read_geo_head(TextReader& geo);

// A line of the head as the head's readers took it, for the message on a head that lacks a
// line: the role it was read in (one of "beam-energy", "resolution", "geometry-type", "angles",
// "solid-angle", "calibration") and where it stands.
struct HeadLineTaken {
    std::string role;
    InputPlace place;
};

// Where a head's line is missing, every line after it is read in the role of the line before
// it. The first line taken (in order) as a beam-energy, resolution, geometry-type or solid-angle
// line whose text has not the form of its role but that of the role after it shows the missing
// line: "; the head seems to lack its solid-angle line: line 10 (2.0 50.0), read as its
// solid-angle line, has the form of its calibration line, which follows it". Empty when no line
// shows one. The forms: beam energy 1 or 2 numbers, resolution 1 to 4, geometry type a word
// beginning with a letter, angles 2 numbers or more, solid angle one number alone, calibration
// 2 numbers or more (PIXE: a word that is no number). The beam-energy and resolution lines have
// the same form, so a missing one of the two is named as either.
std::string missing_head_line(const std::vector<HeadLineTaken>& taken, bool pixe);

// The angles of an angles line of geometry g by its geometry type, from the words first,
// first + 1, ... (nvalues of them): alpha, theta [, beta], then, with four (General: six) or
// more values, the steps of theta, alpha [, beta] (words 4, 3 [, 6] of the values; General 5,
// 4, 6), a positive one switching its fit on; the steps are then converted to radians. In the
// head (strict false) an angle that is no number stops the run with the angles message and a
// step that is no number is ignored; in the override file (strict true) either stops the run
// naming the file.
void read_angle_words(int g, int first, int nvalues, const std::string& file, bool strict);

// The words of the shared line from word `first` on that read as a value (its first value, as a
// step is read), up to the first that does not: the values of a head line and its steps,
// before the note.
int leading_value_words(int first);

// The angles line of geometry g, its values from word `first` on, `numbers` of them read as
// values: a step given without its partners ("5 165 1") is not read, nor a number after the
// steps or in the note; the first such number is said, naming the line at `place`.
void say_unread_angles(int g, const InputPlace& place, int first, int numbers);

}  // namespace vyk
