// Texts of the "contacts" namespace.
export default {
  title: "Kenalan",
  pageDetail: "Urus, tapis dan sediakan kenalan untuk kempen WhatsApp.",
  empty: "Belum ada kenalan",
  emptyDetail: "Tambah kenalan atau import fail untuk mula membina senarai anda.",
};
