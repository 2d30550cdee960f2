window.Weather = window.Weather || {};
