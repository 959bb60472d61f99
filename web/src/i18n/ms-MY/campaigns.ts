// Texts of the "campaigns" namespace.
export default {
  title: "Kempen",
  subtitle: "Pemesejan pukal yang selamat dari segi persetujuan, dengan pratonton penerima dan tugas yang kekal.",
  empty: "Belum ada kempen",
  emptyDetail: "Cipta kempen untuk menghantar templat yang diluluskan kepada kenalan anda.",
};
