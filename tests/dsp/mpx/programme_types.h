// The programme type names of the RDS standard (EN 50067 / IEC 62106), by
// their eight-character display names, and of the RBDS standard
// (NRSC-4-B), by code 0 to 31.
#pragma once

namespace brevant::testing {

// The index is the five-bit programme type code that RdsGroup::pty() returns (0 to 31), so the
// order of the entries is the data: code 10 gives "Pop M" and code 31 "Alarm !". The names are not
// padded, so "None" is four characters long, and a comparison with a fixed eight-character field
// has to allow for the blanks.
constexpr const char* kRdsProgrammeTypes[32] = {
    "None",    "News",    "Affairs",  "Info",   "Sport",    "Educate",  "Drama",    "Culture",
    "Science", "Varied",  "Pop M",    "Rock M", "Easy M",   "Light M",  "Classics", "Other M",
    "Weather", "Finance", "Children", "Social", "Religion", "Phone In", "Travel",   "Leisure",
    "Jazz",    "Country", "Nation M", "Oldies", "Folk M",   "Document", "TEST",     "Alarm !"};
// The same code names another type here: 10 is "Country", which is code 25 in the table above, and
// "Weather" is 29 instead of 16. A test must therefore choose the table by the standard in use.
// These are full names, up to the 21 characters of "Soft Rhythm and Blues", not display names for
// an eight-character field. Codes 27 and 28 share "Unassigned", so a name does not always lead
// back to one code.
constexpr const char* kRbdsProgrammeTypes[32] = {"None",
                                                 "News",
                                                 "Information",
                                                 "Sports",
                                                 "Talk",
                                                 "Rock",
                                                 "Classic Rock",
                                                 "Adult Hits",
                                                 "Soft Rock",
                                                 "Top 40",
                                                 "Country",
                                                 "Oldies",
                                                 "Soft",
                                                 "Nostalgia",
                                                 "Jazz",
                                                 "Classical",
                                                 "Rhythm and Blues",
                                                 "Soft Rhythm and Blues",
                                                 "Language",
                                                 "Religious Music",
                                                 "Religious Talk",
                                                 "Personality",
                                                 "Public",
                                                 "College",
                                                 "Spanish Talk",
                                                 "Spanish Music",
                                                 "Hip Hop",
                                                 "Unassigned",
                                                 "Unassigned",
                                                 "Weather",
                                                 "Emergency Test",
                                                 "Emergency"};

}  // namespace brevant::testing
