// Catalogues for the stand-in (its --catalogue file): every case the page's
// choosers have to handle, with names that carry markup to prove they are
// shown as text.
"use strict";

const opened = new Date(Date.now() - 24 * 3600 * 1000).toISOString().replace(/\.\d+Z$/, "Z");

const user = { id: "u_ada", full_name: "Ada <b>Bold</b> & Co", email: "ada@example.test" };

function contest(id, slug, titleTR, titleEN, edition, categories) {
  return {
    id,
    slug,
    title_tr: titleTR,
    title_en: titleEN,
    edition,
    submission_start: opened,
    submission_end: null,
    categories,
  };
}

const rich = {
  user,
  contests: [
    contest("c_main", "light-shadow", "Işık <i>ve</i> Gölge", "Light <i>and</i> Shadow", "2026", [
      { id: "k_print", name_tr: "Baskı", name_en: "Print", max_photos: 2, unsupported: "prints are sent by post" },
      { id: "k_open", name_tr: "Açık", name_en: "Open", max_photos: 4 },
      {
        id: "k_themes",
        name_tr: "Temalı",
        name_en: "Themed",
        max_photos: 3,
        themes: [
          { id: "th_water", name_tr: "Su", name_en: "Water", max_photos: 2 },
          { id: "th_city", name_tr: "Şehir", name_en: "City", max_photos: 1 },
        ],
      },
      { id: "k_series", name_tr: "Seri", name_en: "Series", max_photos: 6, is_series: true, require_title: true },
      {
        id: "k_story",
        name_tr: "Hikâye",
        name_en: "Story",
        max_photos: 4,
        require_title: true,
        require_description: true,
      },
      { id: "k_tr_only", name_tr: "Yalnız Türkçe", name_en: "", max_photos: 1 },
    ]),
    contest("c_prints", "prints-only", "Yalnız Baskı", "Prints Only", "", [
      { id: "p_a", name_tr: "Büyük", name_en: "Large", max_photos: 1, unsupported: "prints only" },
      { id: "p_b", name_tr: "Küçük", name_en: "Small", max_photos: 1, unsupported: "prints only" },
    ]),
  ],
  daily: { challenge_id: "d_1", date: "", title_tr: "Gölgeler", title_en: "Shadows" },
};

const empty = { user, contests: [], daily: null };

module.exports = { rich, empty, user };
