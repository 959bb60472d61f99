// Texts of the "collections" namespace.
export default {
  subtitle: "Susun kenalan menjadi khalayak kempen yang boleh diguna semula.",
  empty: "Belum ada tag",
  emptyDetail: "Cipta tag untuk mengumpulkan kenalan bagi kempen.",
};
