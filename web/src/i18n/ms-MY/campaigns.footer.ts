// Texts of the "campaigns.footer" namespace.
export default {
  title: "Pengaki",
  text: "Teks pengaki",
  placeholder: "Balas STOP untuk berhenti melanggan",
};
