// Texts of the "templates" namespace.
export default {
  title: "Templat",
  variables: "Pemboleh ubah diselesaikan bagi setiap kenalan dan nilai yang tidak diketahui menyekat penghantaran.",
  empty: "Belum ada templat",
  emptyDetail: "Cipta templat atau segerakkan templat yang diluluskan daripada Meta.",
  "status.reviewed": "Disemak",
};
