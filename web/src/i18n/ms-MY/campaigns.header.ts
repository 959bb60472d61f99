// Texts of the "campaigns.header" namespace.
export default {
  title: "Pengepala",
  help: "Padankan pengepala templat yang diluluskan dengan tepat.",
  type: "Jenis pengepala",
  none: "Tiada pengepala",
  text: "Teks",
  image: "Imej",
  video: "Klip video",
  document: "Dokumen",
  location: "Lokasi",
  textPlaceholder: "Kemas kini pesanan untuk {{1}}",
  variableValue: "Nilai pemboleh ubah pengepala",
  latitude: "Latitud",
  longitude: "Longitud",
  locationName: "Nama lokasi",
  locationAddress: "Alamat lokasi",
};
